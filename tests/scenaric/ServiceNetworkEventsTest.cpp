// The scenaric service's answers to the peer-to-peer session's events: a player ready, a car changed
// (checked against the car's database record before anything is replaced), the local player entering
// the session and a player slot event; every other event is ignored.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "scenaric/GServiceScenaric.h"
#include "qvStore/qvStore.h"
#include "scenaric/SCHooks.h"

namespace {

constexpr uint32_t kKnownCar = 42;  // a car of three colours
constexpr int32_t kKnownCarColours = 3;

// What the fakes were asked.
struct NetCalls {
    std::vector<std::pair<int32_t, bool>> ready;
    std::vector<uint32_t> notices;
    std::vector<std::pair<int32_t, SCNetCarDesc>> replaced;
    std::vector<uint32_t> popups;
    std::vector<std::string> steps;
    bool hasLocalPlayer = true;
    bool invitation = false;
    int32_t modeState = 5;
    int32_t localSlot = 2;
    bool online = false;
};
NetCalls g_calls;

SCHooks FakeNetHooks() {
    SCHooks hooks;
    hooks.net.setPlayerReady = [](int32_t slot, bool ready) {
        g_calls.ready.emplace_back(slot, ready);
        return true;
    };
    hooks.net.notifyChange = [](uint32_t value) { g_calls.notices.push_back(value); };
    hooks.net.carColourCount = [](uint32_t carId) { return carId == kKnownCar ? kKnownCarColours : -1; };
    hooks.net.replaceCar = [](int32_t slot, const SCNetCarDesc& desc) {
        g_calls.replaced.emplace_back(slot, desc);
        return true;
    };
    hooks.net.enterSession = [] {
        g_calls.steps.push_back("enter");
        return g_calls.hasLocalPlayer;
    };
    hooks.net.invitationPending = [] { return g_calls.invitation; };
    hooks.net.isLocalSlot = [](int32_t slot) { return slot == g_calls.localSlot; };
    hooks.net.refreshLobby = [] { g_calls.steps.push_back("lobby"); };
    hooks.net.onlineSet = [] { return g_calls.online; };
    hooks.net.leaveMode = [] { g_calls.steps.push_back("leave"); };
    hooks.net.refreshMultiMenu = [] { g_calls.steps.push_back("multi"); };
    hooks.ui.showPopup = [](uint32_t id) { g_calls.popups.push_back(id); };
    hooks.ui.notifyHud = [] { g_calls.steps.push_back("hud"); };
    hooks.ui.modeState = [] { return g_calls.modeState; };
    return hooks;
}

class NetworkEventApplication : public GApplication {
public:
    NetworkEventApplication() : GApplication(GApplicationDesc{}) {}
    bool InitGame() override { return true; }
    void FrameHook() override {}
};

class ServiceNetworkEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls = NetCalls{};
        SCSetHooks(FakeNetHooks());
    }
    void TearDown() override {
        SCSetHooks(SCHooks{});
        g_calls = NetCalls{};
    }
    GServiceScenaric& service = GetScenaricService();
};

GScenaricNetEvent CarChange(int32_t slot, uint32_t carId, uint8_t c0, uint8_t c1, uint8_t c2) {
    GScenaricNetEvent args;
    args.slot = slot;
    args.carId = carId;
    args.colours[0] = c0;
    args.colours[1] = c1;
    args.colours[2] = c2;
    return args;
}

}  // namespace

// A ready flag reaches slots 0 to 15 only; the change notice and the log line go out for any slot.
TEST_F(ServiceNetworkEventsTest, PlayerReadyReachesValidSlotsAndAlwaysNotifies) {
    const struct {
        int32_t slot;
        bool reachesSlot;
    } cases[] = {{0, true}, {15, true}, {16, false}, {-1, false}};
    for (const auto& c : cases) {
        g_calls.ready.clear();
        g_calls.notices.clear();
        ScopedLogCapture log(g_gameLibrary);
        GScenaricNetEvent args;
        args.slot = c.slot;
        args.ready = true;
        service.OnNetworkEvent(kScenaricNetPlayerReady, args);
        EXPECT_EQ(g_calls.ready.size(), c.reachesSlot ? 1u : 0u) << "slot " << c.slot;
        EXPECT_EQ(g_calls.notices, std::vector<uint32_t>{kScenaricNetChangeNotice}) << "slot " << c.slot;
        EXPECT_TRUE(log.channel.Contains("OnNetworkEvent Notify PLAYER_IS_READY")) << "slot " << c.slot;
    }
}

// A car change is checked against the car's colours before the slot's car is touched: an unknown car or
// a colour index beyond the car's (0xFF meaning none) leaves the slot's car as it is, logged; the
// notice and its log line go out in every case.
TEST_F(ServiceNetworkEventsTest, CarChangeIsCheckedAgainstTheCar) {
    const struct {
        const char* what;
        GScenaricNetEvent args;
        bool replaced;
        int32_t colours[3];
    } cases[] = {
        {"colours in range", CarChange(1, kKnownCar, 0, 1, 2), true, {0, 1, 2}},
        {"0xFF means none", CarChange(1, kKnownCar, 0xFF, 2, 0xFF), true, {-1, 2, -1}},
        {"unknown car", CarChange(1, 7, 0, 0, 0), false, {}},
        {"colour index at the count", CarChange(1, kKnownCar, 0, 3, 0), false, {}},
        {"colour index far beyond", CarChange(1, kKnownCar, 0, 0, 0xFE), false, {}},
    };
    for (const auto& c : cases) {
        g_calls.replaced.clear();
        g_calls.notices.clear();
        ScopedLogCapture log(g_gameLibrary);
        service.OnNetworkEvent(kScenaricNetCarChanged, c.args);
        ASSERT_EQ(g_calls.replaced.size(), c.replaced ? 1u : 0u) << c.what;
        if (c.replaced) {
            const SCNetCarDesc& desc = g_calls.replaced[0].second;
            EXPECT_EQ(g_calls.replaced[0].first, c.args.slot) << c.what;
            EXPECT_EQ(desc.carId, c.args.carId) << c.what;
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(desc.colours[i], c.colours[i]) << c.what << " colour " << i;
            }
        } else {
            EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_ERROR), 1) << c.what << ": the refusal is logged";
        }
        EXPECT_EQ(g_calls.notices, std::vector<uint32_t>{kScenaricNetChangeNotice}) << c.what;
        EXPECT_TRUE(log.channel.Contains("OnNetworkEvent Notify CAR_HAS_CHANGED")) << c.what;
    }
}

// The announced paint and kit words split into their bytes, the two further words and the upgrade pass
// as they are, and the 8-byte text gives the car's three-character code when it is not all zero.
TEST_F(ServiceNetworkEventsTest, CarChangeDecodesTheDescription) {
    GScenaricNetEvent args = CarChange(3, kKnownCar, 0, 0, 0);
    args.paint = 0x04030201u;
    args.kit = 0x0D0C0B0Au;
    args.extra[0] = 77;
    args.extra[1] = 88;
    std::memcpy(args.text, "ABCDEFGH", 8);
    args.upgrade = 4;
    service.OnNetworkEvent(kScenaricNetCarChanged, args);
    ASSERT_EQ(g_calls.replaced.size(), 1u);
    const SCNetCarDesc& desc = g_calls.replaced[0].second;
    const uint8_t paint[4] = {1, 2, 3, 4};
    const uint8_t kit[4] = {0x0A, 0x0B, 0x0C, 0x0D};
    EXPECT_EQ(std::memcmp(desc.paint, paint, 4), 0);
    EXPECT_EQ(std::memcmp(desc.kit, kit, 4), 0);
    EXPECT_EQ(desc.extra[0], 77u);
    EXPECT_EQ(desc.extra[1], 88u);
    EXPECT_STREQ(desc.code, "ABC");
    EXPECT_EQ(desc.upgrade, 4);

    std::memset(args.text, 0, sizeof(args.text));
    g_calls.replaced.clear();
    service.OnNetworkEvent(kScenaricNetCarChanged, args);
    ASSERT_EQ(g_calls.replaced.size(), 1u);
    EXPECT_STREQ(g_calls.replaced[0].second.code, "") << "an all-zero text keeps the slot's own code";
}

// The local player entering the session: the popup shows only when there is a local player, no
// invitation is pending and the current mode's state is 5.
TEST_F(ServiceNetworkEventsTest, LocalPlayerInSessionShowsThePopupWhenTheModeRuns) {
    const struct {
        bool local;
        bool invitation;
        int32_t state;
        bool popup;
    } cases[] = {
        {true, false, 5, true}, {false, false, 5, false}, {true, true, 5, false}, {true, false, 4, false},
    };
    for (const auto& c : cases) {
        g_calls.popups.clear();
        g_calls.steps.clear();
        g_calls.hasLocalPlayer = c.local;
        g_calls.invitation = c.invitation;
        g_calls.modeState = c.state;
        service.OnNetworkEvent(kScenaricNetLocalInSession, GScenaricNetEvent{});
        EXPECT_EQ(g_calls.steps, std::vector<std::string>{"enter"});
        EXPECT_EQ(g_calls.popups, c.popup ? std::vector<uint32_t>{kScenaricPopupSessionStarted} : std::vector<uint32_t>{})
            << "local " << c.local << " invitation " << c.invitation << " state " << c.state;
    }
}

// A player slot event for the local player's slot shows its popup and tells the HUD; in the lobby mode
// the lobby refreshes and then the mode is left (online) or the multiplayer menu refreshed.
TEST_F(ServiceNetworkEventsTest, PlayerSlotEventActsForTheLocalSlot) {
    const struct {
        int32_t slot;
        int32_t mode;
        bool online;
        std::vector<std::string> steps;
    } cases[] = {
        {1, 23, false, {}},
        {2, 1, false, {"hud"}},
        {2, 23, true, {"hud", "lobby", "leave"}},
        {2, 23, false, {"hud", "lobby", "multi"}},
    };
    NetworkEventApplication app;
    for (const auto& c : cases) {
        g_calls.popups.clear();
        g_calls.steps.clear();
        g_calls.online = c.online;
        app.currentModeId = c.mode;
        GScenaricNetEvent args;
        args.slot = c.slot;
        service.OnNetworkEvent(kScenaricNetPlayerSlot, args);
        EXPECT_EQ(g_calls.steps, c.steps) << "slot " << c.slot << " mode " << c.mode;
        EXPECT_EQ(g_calls.popups.size(), c.steps.empty() ? 0u : 1u);
    }
}

// Other events change nothing and send nothing.
TEST_F(ServiceNetworkEventsTest, OtherEventsAreIgnored) {
    for (int32_t event : {0, 4, 5, 6, 8, -1}) {
        GScenaricNetEvent args = CarChange(2, kKnownCar, 0, 0, 0);
        service.OnNetworkEvent(event, args);
    }
    EXPECT_TRUE(g_calls.ready.empty());
    EXPECT_TRUE(g_calls.notices.empty());
    EXPECT_TRUE(g_calls.replaced.empty());
    EXPECT_TRUE(g_calls.popups.empty());
    EXPECT_TRUE(g_calls.steps.empty());
}

namespace {

// The HUD variables written, in order, as "variable=text" or "variable#number".
std::vector<std::string> g_hud;
SCPlayerHudLine g_line;

class ServicePlayerHudTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_hud.clear();
        g_line = SCPlayerHudLine();
        SCHooks hooks;
        hooks.net.playerHudLine = [](int32_t player, SCPlayerHudLine& line) {
            if (player != 3) {
                return false;
            }
            line = g_line;
            return true;
        };
        hooks.ui.setHudText = [](const char* variable, const char* text) {
            g_hud.push_back(std::string(variable) + "=" + text);
        };
        hooks.ui.setHudInt = [](const char* variable, int32_t value) {
            g_hud.push_back(std::string(variable) + "#" + std::to_string(value));
        };
        SCSetHooks(hooks);
    }
    void TearDown() override {
        SCSetHooks(SCHooks{});
        g_hud.clear();
    }
};

// A line takes the player's name, car, group (a number below two characters), upgrade and rank ("-" for 0);
// an unknown player writes nothing and is logged.
TEST_F(ServicePlayerHudTest, ALineTakesThePlayersValues) {
    const struct {
        int32_t n;
        int32_t player;
        const char* group;
        int32_t rank;
        std::vector<std::string> expected;
    } cases[] = {
        {1, 3, "GT", 2,
         {"/:Player1Name=Ann", "/:Player1Car=Coupe 3", "/:Player1Group=GT", "/:Player1Upgrade#4", "/:Player1Rank#2"}},
        {2, 3, "5", 0,
         {"/:Player2Name=Ann", "/:Player2Car=Coupe 3", "/:Player2Group#5", "/:Player2Upgrade#4", "/:Player2Rank=-"}},
        {0, 3, "", 1,
         {"/:Player0Name=Ann", "/:Player0Car=Coupe 3", "/:Player0Group#0", "/:Player0Upgrade#4", "/:Player0Rank#1"}},
        {1, 7, "GT", 1, {}},
    };
    for (const auto& c : cases) {
        g_hud.clear();
        snprintf(g_line.name, sizeof g_line.name, "%s", "Ann");
        snprintf(g_line.car, sizeof g_line.car, "%s", "Coupe 3");
        snprintf(g_line.group, sizeof g_line.group, "%s", c.group);
        g_line.upgrade = 4;
        ScopedLogCapture log(g_gameLibrary);
        GetScenaricService().FillPlayerHud(c.n, c.player, c.rank);
        EXPECT_EQ(g_hud, c.expected) << c.n << " " << c.player;
        EXPECT_EQ(log.channel.Contains("no player 7"), c.player == 7);
    }
}

}  // namespace

namespace {

// The reliable actions: how many are free, the one written, where it went and how it is re-sent.
struct ChallengersSend {
    int32_t free = 8;
    qvStoreDatagram action;
    uint32_t interval = 0;
    uint32_t tries = 0;
    std::vector<int32_t> sentTo;
};
ChallengersSend g_send;

class ServiceChallengersTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_send.free = 8;
        g_send.action.clear();
        g_send.sentTo.clear();
        SCHooks hooks;
        hooks.net.beginReliable = [](uint16_t kind, uint32_t interval, uint32_t tries) -> qvStore* {
            if (g_send.free == 0) {
                return nullptr;
            }
            --g_send.free;
            g_send.action.clear();
            g_send.action.begin_write(kind);
            g_send.interval = interval;
            g_send.tries = tries;
            return &g_send.action;
        };
        hooks.net.sendReliable = [](qvStore*, int32_t player) {
            g_send.sentTo.push_back(player);
            return true;
        };
        hooks.net.localName = [] { return "Ann"; };
        hooks.net.messageName = [](uint16_t) { return "e_challengers"; };
        SCSetHooks(hooks);
        for (GScenaricChallenger& challenger : GetScenaricService().challengers) {
            challenger = GScenaricChallenger();
        }
    }
    void TearDown() override {
        SCSetHooks(SCHooks{});
        for (GScenaricChallenger& challenger : GetScenaricService().challengers) {
            challenger = GScenaricChallenger();
        }
    }
};

// The list goes to each challenger in it, logged; each message carries its kind, the player, then the 16
// entries (slot, second flag, first flag), re-sent every 250 ms at most 20 times.
TEST_F(ServiceChallengersTest, TheListGoesToEachChallengerInItsOrder) {
    GServiceScenaric& service = GetScenaricService();
    service.challengers[0] = {4, {0x11, 0x22}};
    service.challengers[5] = {9, {0x01, 0x80}};
    ScopedLogCapture log(g_gameLibrary);
    service.SendChallengersList(0x1234);
    EXPECT_TRUE(log.channel.Contains("INSTANTCHALLENGE : Ann send e_challengers TO Challengers List"));
    EXPECT_EQ(g_send.sentTo, (std::vector<int32_t>{4, 9}));
    EXPECT_EQ(g_send.interval, 250u);
    EXPECT_EQ(g_send.tries, 20u);
    qvStoreDatagram& last = g_send.action;
    ASSERT_EQ(last.begin_read(), 0);
    EXPECT_EQ(last.id, 0x1234);
    EXPECT_EQ(last.pop_int(), 9) << "the player it is sent to";
    for (int32_t i = 0; i < kScenaricChallengers; ++i) {
        const GScenaricChallenger& entry = service.challengers[i];
        EXPECT_EQ(last.pop_int(), entry.slot) << i;
        EXPECT_EQ(last.pop_byte(), entry.flags[1]) << i;
        EXPECT_EQ(last.pop_byte(), entry.flags[0]) << i;
    }
}

// Without a free reliable action nothing is sent; without a connection the log says so.
TEST_F(ServiceChallengersTest, NoFreeActionSendsNothing) {
    GServiceScenaric& service = GetScenaricService();
    service.challengers[2] = {3, {}};
    g_send.free = 0;
    EXPECT_FALSE(service.SendChallengersListTo(3, 7));
    SCHooks hooks = SCGetHooks();
    hooks.net.localName = [] { return static_cast<const char*>(nullptr); };
    SCSetHooks(hooks);
    ScopedLogCapture log(g_gameLibrary);
    service.SendChallengersList(7);
    EXPECT_TRUE(g_send.sentTo.empty());
    EXPECT_TRUE(log.channel.Contains("INSTANTCHALLENGE : not connected send"));
}

}  // namespace
