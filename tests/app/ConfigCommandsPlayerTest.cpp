/*
 * Feeds script lines to RunConfigLines and checks what each command leaves in the config's
 * settings, the player creation defaults, the online service, the network profiles and the demo
 * mode timer. The config belongs to the fixture and is new for each test, while the other objects
 * are reached through global getters and outlive it, so SetUp puts them back to a known state
 * first. The cases pin how a line's argument count, an equals sign, letter case, the word "none"
 * and overlong text change the result. An equals sign counts as an argument of its own, which is
 * why some commands need it and others ignore a line that has it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "ConfigCommandRunner.h"
#include "matchmaking/Matchmaking.h"
#include "frame/DemoModeTimer.h"
#include "online/GServiceOnline.h"
#include "p2p/NetworkProfiles.h"
#include "player/PlayerCreationDefaults.h"
#include "sys/SysInfo.h"

namespace {

class ConfigPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        // Assigning a fresh value restores the defaults in place, so tests may rely on them
        // without setting them first, as the money and correction pattern cases do.
        GetPlayerCreationDefaults() = PlayerCreationDefaults{};
        GetNetworkProfiles() = NetworkProfiles{};
        GServiceOnline& online = GetOnlineService();
        // Clearing the first character is enough to make each text read as empty; the bytes behind
        // it are not wiped.
        online.serverHost[0] = online.login[0] = online.password[0] = online.lobbyHost[0] = '\0';
        online.serverPort = online.lobbyPort = 0;
        online.serverSet = online.lobbySet = false;
        online.endpoints = OnlineEndpoints{};
        MatchmakingSetLobbying(true);
        // -1 is the value the timer also takes when a script switches it off with a text.
        g_demoModeTimer = -1.0f;
    }
    // The running game's tests start a new career from these: what a case set must not outlive it.
    void TearDown() override {
        GetPlayerCreationDefaults() = PlayerCreationDefaults{};
        MatchmakingSetLobbying(true);
        g_demoModeTimer = -1.0f;
    }

    GSConfigSettings& Settings() { return config.settings; }
    PlayerCreationDefaults& Defaults() { return GetPlayerCreationDefaults(); }
    GServiceOnline& Online() { return GetOnlineService(); }

    // Must stay declared before the capture: members are built in declaration order, and the
    // capture's initializer dereferences this config's library. Destruction runs the other way
    // round, so the capture goes first.
    GSConfig config;
    ScopedLogCapture capture{*config.library};
};

// In these cases the flag ends up true exactly when the last argument is a number, whatever its
// value: a closing 0 sets it just as a 1 does. A missing second text is emptied, while a missing
// third one is left alone.
TEST_F(ConfigPlayer, DefaultCarTextsAndTheGivenFlag) {
    const std::string longText(40, 'L');
    struct Case {
        std::string line;
        const char* car0;
        const char* car1;
        const char* car2;
        bool given;
    };
    const Case cases[] = {
        {"DEFAULTCARCONFIG Model Config 1", "Model", "Config", "keep", true},  // third unchanged
        {"DEFAULTCARCONFIG Model Config Extra", "Model", "Config", "Extra", false},
        {"DEFAULTCARCONFIG Model Config Extra 0", "Model", "Config", "Extra", true},
        {"DEFAULTCARCONFIG Model Config", "Model", "Config", "keep", false},
        {"DEFAULTCARCONFIG Model", "Model", "", "keep", false},
        {"DEFAULTCARCONFIG Model 7", "Model", "7", "keep", true},  // a numeric second text is its print
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The cases share one settings object, so both outputs are primed again each time. Without
        // "keep", the two-text line would still show "Extra" from the case before it.
        Settings().defaultCarGiven = false;
        strcpy(Settings().defaultCar[2], "keep");
        RunConfigLines(config, {c.line});
        EXPECT_STREQ(Settings().defaultCar[0], c.car0);
        EXPECT_STREQ(Settings().defaultCar[1], c.car1);
        EXPECT_STREQ(Settings().defaultCar[2], c.car2);
        EXPECT_EQ(Settings().defaultCarGiven, c.given);
    }
    // Each 40-character text is cut to 31 on its own, so an overlong argument does not spill into
    // the text after it.
    RunConfigLines(config, {"DEFAULTCARCONFIG " + longText + " " + longText + " " + longText});
    for (const char* text : Settings().defaultCar) {
        EXPECT_EQ(std::string(text), std::string(31, 'L'));
    }
}

// Each number goes to the entry matching its argument position and -1 is written right after the
// last argument. An argument that is not a number still uses up its position but leaves the entry
// as it was: in "3 car 7" entry 1 keeps its 43.
TEST_F(ConfigPlayer, DefaultGarageListEndsAtTheLinesArgumentCount) {
    struct Case {
        std::string line;
        std::vector<int32_t> expected;
    };
    std::string full = "DEFAULTGARAGECONFIG";
    std::vector<int32_t> fullList;
    // Twenty numbers, 100 to 119, show that a long list is stored whole and that the end mark
    // lands in entry 20.
    for (int i = 0; i < 20; ++i) {
        full += " " + std::to_string(100 + i);
        fullList.push_back(100 + i);
    }
    fullList.push_back(-1);
    const Case cases[] = {
        {"DEFAULTGARAGECONFIG 3 5 7", {3, 5, 7, -1}},
        {"DEFAULTGARAGECONFIG = 3 5 7", {42, 3, 5, 7, -1}},  // the equals sign keeps the first entry
        {"DEFAULTGARAGECONFIG 3 car 7", {3, 43, 7, -1}},
        {"DEFAULTGARAGECONFIG", {-1}},
        {full, fullList},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        int32_t* garage = Defaults().defaultGarage;
        // Every entry gets a different number, so an untouched one can be told from a written one
        // and from its neighbours.
        for (int32_t i = 0; i < kDefaultGarageSize; ++i) {
            garage[i] = 42 + i;
        }
        RunConfigLines(config, {c.line});
        EXPECT_EQ(std::vector<int32_t>(garage, garage + c.expected.size()), c.expected);
        // The entry after the end mark must still hold its primed number, which proves that the
        // command stops there: for "3 5 7" that is entry 4 with 46. The longest case reads entry
        // 21, so kDefaultGarageSize has to be larger than 21.
        EXPECT_EQ(garage[c.expected.size()], 42 + static_cast<int32_t>(c.expected.size()));
    }
}

// Checks the starting values first, because the later "nothing happened" checks only mean
// something against them.
TEST_F(ConfigPlayer, HouseMoneyAndAllHousesDefaults) {
    EXPECT_EQ(Defaults().defaultMoney, 100000000);
    EXPECT_TRUE(Defaults().allHousesWithDefaultCars);
    RunConfigLines(config, {"DEFAULTMONEY = 5", "DEFAULTHOUSE = EPH", "DEFAULTHOUSE"});
    EXPECT_EQ(Defaults().defaultMoney, 100000000);  // two arguments: nothing
    EXPECT_STREQ(Defaults().defaultHouse, "");
    // With a single argument the money command does act, and the case pins 0 as the stored amount
    // rather than the 5 in the line. The bare last command clears a flag that starts out true.
    RunConfigLines(config, {"DEFAULTMONEY 5", "DEFAULTHOUSE " + std::string(40, 'H'), "ALLHOUSESWITHDEFCARS"});
    EXPECT_EQ(Defaults().defaultMoney, 0);
    EXPECT_EQ(std::string(Defaults().defaultHouse), std::string(31, 'H'));
    EXPECT_FALSE(Defaults().allHousesWithDefaultCars);
}

// The host "none" has a different effect per command: SERVER stores nothing and logs nothing,
// while LOBBYING turns lobbying off but keeps the earlier host. ORB and CANSTARTONLINERACEALONE
// have no state checked here; they only must not be logged as unknown.
TEST_F(ConfigPlayer, ServerLoginAndLobby) {
    RunConfigLines(config, {"SERVER none 4000", "LOBBYING lobby.example 70000", "ORB", "CANSTARTONLINERACEALONE"});
    EXPECT_FALSE(Online().serverSet);
    EXPECT_STREQ(Online().serverHost, "");
    EXPECT_TRUE(Online().lobbySet);
    EXPECT_STREQ(Online().lobbyHost, "lobby.example");
    // The port keeps its low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(Online().lobbyPort, 70000 & 0xFFFF);  // 16 bits
    EXPECT_TRUE(MatchmakingIsLobbying());
    EXPECT_FALSE(capture.channel.Contains("Set server"));

    RunConfigLines(config, {"SERVER game.example 28900", "DEFAULTLOGIN player secret", "LOBBYING none 0"});
    EXPECT_TRUE(Online().serverSet);
    EXPECT_STREQ(Online().serverHost, "game.example");
    EXPECT_EQ(Online().serverPort, 28900);
    EXPECT_STREQ(Online().login, "player");
    EXPECT_STREQ(Online().password, "secret");
    EXPECT_FALSE(MatchmakingIsLobbying());
    EXPECT_STREQ(Online().lobbyHost, "lobby.example");  // "none" only stops the lobbying
    EXPECT_TRUE(capture.channel.Contains("Set server = game.example [ 28900 ]\n"));
    EXPECT_TRUE(capture.channel.Contains("Set login = player : secret\n"));
    EXPECT_FALSE(capture.channel.Contains("Command unknown"));
}

// A quoted empty text still counts as the login argument, so "word" remains the password and does
// not move up into the login.
TEST_F(ConfigPlayer, EmptyLoginTakesTheUsersSystemName) {
    // Using the login field's own size makes a long system name end at the same place in the
    // expected text and in the field.
    char user[kOnlineLoginSize];
    SysGetUserName(user, sizeof user);
    RunConfigLines(config, {"DEFAULTLOGIN \"\" word"});
    EXPECT_STREQ(Online().login, user);
    // A null password is replaced by the text "none" instead of being copied.
    Online().SetLogin("someone", nullptr);
    EXPECT_STREQ(Online().password, "none");
}

TEST_F(ConfigPlayer, OnlineEndpointsAndSwitches) {
    // A reference to the live object, so each later check sees the result of the latest run.
    OnlineEndpoints& endpoints = Online().endpoints;
    EXPECT_STREQ(endpoints.comDebugHost, "127.0.0.1");
    // The commands differ in form: KEEPALIVE takes its word directly, while XBLMODESECURE needs
    // the equals sign before it.
    RunConfigLines(config, {"GPSTRACKER gps.example", "COMDEBUG debug.example", "KEEPALIVE OFF",
                            "AUTO_CONNECT_FREERIDE = on", "XBLMODESECURE = TRUE"});
    EXPECT_STREQ(endpoints.gpsTrackerHost, "gps.example");
    EXPECT_TRUE(endpoints.gpsTracker);
    EXPECT_STREQ(endpoints.comDebugHost, "debug.example");
    EXPECT_FALSE(Settings().keepAlive);
    EXPECT_TRUE(Settings().autoConnectFreeRide);  // case ignored
    EXPECT_TRUE(endpoints.secureMode);

    RunConfigLines(config, {"GPSTRACKER none", "COMDEBUG none", "KEEPALIVE on", "AUTO_CONNECT_FREERIDE = OFF",
                            "XBLMODESECURE TRUE"});
    EXPECT_STREQ(endpoints.gpsTrackerHost, "");
    EXPECT_TRUE(endpoints.gpsTracker);  // only the host is emptied
    EXPECT_STREQ(endpoints.comDebugHost, "127.0.0.1");
    EXPECT_FALSE(Settings().keepAlive);  // case kept: "on" is not "ON"
    EXPECT_FALSE(Settings().autoConnectFreeRide);
    EXPECT_TRUE(endpoints.secureMode);  // one argument: nothing

    // Lower-case "true" does not match, and a word that does not match switches the mode off
    // instead of leaving it as it was.
    RunConfigLines(config, {"KEEPALIVE ON", "XBLMODESECURE = true"});
    EXPECT_TRUE(Settings().keepAlive);
    EXPECT_FALSE(endpoints.secureMode);
}

// A line without an argument keeps the stored name, while the word NONE replaces it with the
// system's user name.
TEST_F(ConfigPlayer, MultiplayerNameIsCutTo15Characters) {
    RunConfigLines(config, {"MULTIPLAYERDETAILS Abcdefghijklmnopqrst"});
    EXPECT_STREQ(Online().endpoints.multiplayerName, "Abcdefghijklmno");
    RunConfigLines(config, {"MULTIPLAYERDETAILS"});
    EXPECT_STREQ(Online().endpoints.multiplayerName, "Abcdefghijklmno");
    char user[kOnlineMultiplayerNameSize];
    SysGetUserName(user, sizeof user);
    RunConfigLines(config, {"MULTIPLAYERDETAILS NONE"});
    EXPECT_STREQ(Online().endpoints.multiplayerName, user);
}

// One set of commands exists per prefix, each filling its own profile. The value is converted to
// the field's kind: 3.5 becomes 3 in the whole-number field, and a switch is on only for the exact
// word TRUE, so "True" turns it off again.
TEST_F(ConfigPlayer, NetworkProfilesTakeTheirValuesByKind) {
    const char* const prefixes[] = {"LAN", "NET512"};
    for (const char* prefix : prefixes) {
        SCOPED_TRACE(prefix);
        const std::string p = prefix;
        RunConfigLines(config, {p + "_QOSRETIME = 0.25", p + "_QOSGAMEOBJECTS = 0.5", p + "_CORRECTION_ACTIVE = 3.5",
                                p + "_CORRECTION_DT = 0.75", p + "_RETIME_DT = 1.5",
                                p + "_DRIVING_LOOPBACK_ACTIVE = TRUE", p + "_DRIVING_LOOPBACK_SIZE = 12"});
        // Bound by reference, so the second run inside the loop is visible through it.
        const NetworkProfile& profile = p == "LAN" ? GetNetworkProfiles().lan : GetNetworkProfiles().net512;
        EXPECT_EQ(profile.qosRetime, 0.25f);
        EXPECT_EQ(profile.qosGameObjects, 0.5f);
        EXPECT_EQ(profile.correctionActive, 3);
        EXPECT_EQ(profile.correctionDt, 0.75f);
        EXPECT_EQ(profile.retimeDt, 1.5f);
        EXPECT_TRUE(profile.drivingLoopbackActive);
        EXPECT_EQ(profile.drivingLoopbackSize, 12);
        RunConfigLines(config, {p + "_DRIVING_LOOPBACK_ACTIVE = True"});
        EXPECT_FALSE(profile.drivingLoopbackActive);
    }
    EXPECT_EQ(GetNetworkProfiles().lan.retimeDt, 1.5f);
    RunConfigLines(config, {"NET_CORRECTION_DISTRIBUTION linear"});
    EXPECT_STREQ(GetNetworkProfiles().correctionDistribution, "linear");
    EXPECT_FALSE(capture.channel.Contains("Command unknown"));
}

// The login's fields hold 19 and 31 characters, the server's 39, the correction pattern 10: a longer text is cut, a
// shorter pattern leaves the positions past its terminator as they were.
TEST_F(ConfigPlayer, OnlineTextsAreCutToTheirFields) {
    // The 25 letters of the login stop at "s", the 19th, and the password stops after 31
    // characters.
    RunConfigLines(config, {"DEFAULTLOGIN abcdefghijklmnopqrstuvwxy Zyxwvutsrqponmlkjihgfedcba0123456789"});
    EXPECT_STREQ(Online().login, "abcdefghijklmnopqrs");
    EXPECT_STREQ(Online().password, "Zyxwvutsrqponmlkjihgfedcba01234");
    RunConfigLines(config, {"SERVER host-with-a-long-name.of.fifty-characters.example 4000"});
    EXPECT_STREQ(Online().serverHost, "host-with-a-long-name.of.fifty-characte");

    // A reference to the array keeps its length, so sizeof gives the whole field and not the size
    // of a pointer.
    const char (&pattern)[kNetCorrectionDistributionSize] = GetNetworkProfiles().correctionDistribution;
    // Building the string with an explicit length compares all 11 bytes, including those behind an
    // early terminator, which a plain text comparison would not see.
    EXPECT_EQ(std::string(pattern, sizeof pattern), std::string("CCCCPPCPPP\0", 11)) << "the default";
    RunConfigLines(config, {"NET_CORRECTION_DISTRIBUTION CC"});
    // "CC" and its terminator replace the first three bytes of the default, and the old "CPPCPPP"
    // stays behind them.
    EXPECT_EQ(std::string(pattern, sizeof pattern), std::string("CC\0CPPCPPP\0", 11));
    RunConfigLines(config, {"NET_CORRECTION_DISTRIBUTION PPPPPPPPPPCC"});
    // Twelve characters are cut to ten, and the last byte remains the terminator.
    EXPECT_EQ(std::string(pattern, sizeof pattern), std::string("PPPPPPPPPP\0", 11));
}

TEST_F(ConfigPlayer, DemoModeTimerIsOffForAText) {
    struct Case {
        const char* line;
        float expected;
    };
    const Case cases[] = {
        {"DEMO_MODE_TIMER = 300", 300.0f},
        {"DEMO_MODE_TIMER = off", -1.0f},
        {"DEMO_MODE_TIMER = 2.5", 2.5f},
        {"DEMO_MODE_TIMER = \"12\"", -1.0f},  // a quoted number is a text
        {"DEMO_MODE_TIMER", 7.0f},           // no argument: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // 7 is neither the off value nor a number in any line, so an ignored command can be told
        // from one that switched the timer off.
        g_demoModeTimer = 7.0f;
        RunConfigLines(config, {c.line});
        EXPECT_EQ(g_demoModeTimer, c.expected);
    }
}

}  // namespace
