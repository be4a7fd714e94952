// The receivers of the game actions, straight through a service's reception: every receiver that
// names a slot takes it only from its sender, the server's messages only from the servers, and the
// counts from the wire never pass their tables.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../support/NetLogCapture.h"
#include "../qvNet/NetTestClock.h"
#include "net/NetUdp.h"
#include "p2p/CP2PGameService.h"
#include "p2p/P2PGameActions.h"
#include "qvStore/NetLog.h"
#include "qvStore/qvStoreBank.h"
#include "world/GSWeather.h"

namespace p2pactions {


// Hands hand-built action messages to a running game service and checks what its slots, hooks and
// log show afterwards. The fixture's service hosts a session with itself in slot 0 and two remote
// players in slots 1 and 2; the address a message is delivered from decides whether it is taken.
// Deliver calls the service's reception directly, without a socket, while the player-list test
// reads its lists into fresh services. Tests may set hooks and context fields after the start,
// since the service holds pointers to both. The recording globals outlive a test and have to be
// cleared.
const qvNetClient kSlot1(0x7F000001u, 9701);
const qvNetClient kSlot2(0x7F000001u, 9702);
const qvNetClient kServer(0x7F000001u, 9001);
constexpr uint32_t kGameId = 77;

// File-level because the hook lambda that fills it captures nothing. Each entry is the player's
// name, a colon and the text.
std::vector<std::string> g_chat;
std::vector<uint16_t> g_declared;  // the senders of the lobby events handed on

class P2PActionsTest : public ::testing::Test {
protected:
    // The game id is set before the session is created, so that messages carrying kGameId belong
    // to this session. The game master and the GPS tracker share one address, while the game
    // server is left unset, which the NAT test relies on.
    void SetUp() override {
        CaptureNetLog();
        g_chat.clear();
        g_declared.clear();
        NetUdpSelectBackend(kNetUdpBackendLoopback);
        qvStoreBank::Reset();
        context.gameMaster = kServer;
        context.gpsTracker = kServer;
        hooks.chat = [](void*, int32_t, const char* name, const char* text) { g_chat.push_back(std::string(name) + ":" + text); };
        hooks.declareEvent = [](void*, uint16_t sender, uint16_t, const uint32_t*, uint64_t, uint64_t, int32_t) {
            g_declared.push_back(sender);
        };
        service.Configure(9700, &context, &hooks);
        ASSERT_TRUE(service.Start());
        service.gameId = kGameId;
        ASSERT_TRUE(service.ChangeSessionMode(SessionModeCreateP2P));
        Remote(1, kSlot1, "One");
        Remote(2, kSlot2, "Two");
    }
    void TearDown() override {
        service.Stop();
        qvStoreBank::Reset();
        SetLogHook(nullptr);
        NetUdpSelectBackend(kNetUdpBackendPosix);
    }
    // The address given here is the one against which later messages naming this slot are checked.
    void Remote(int index, const qvNetClient& address, const char* name) {
        service.ActivateSlot(index, address, false);
        service.GetSlot(index)->SetName(name);
    }
    // Delivers a message built by `fill` after its id, from the given address.
    void Deliver(const qvNetClient& from, uint16_t id, const std::function<void(qvStore&)>& fill) {
        // One store serves both ends: it is written, closed, then rewound, so that the receiver
        // starts reading at the id.
        qvStoreDatagram m;
        m.begin_write(id);
        fill(m);
        m.end();
        m.begin_read();
        service.OnIncomingAction(nullptr, from, m, 0, 0);
    }

    NetTestClock clock;
    CP2POnlineContext context;
    CP2PServiceHooks hooks;
    // Declared after the context and hooks, so it is destroyed first, while the objects it points
    // to still exist.
    CP2PGameService service;
};

// Writes sixteen floats. Among the first twelve, i % 5 == 0 picks 0, 5 and 10, the diagonal of an
// identity rotation; the position follows at 12 to 14, which is why the tests read x from
// matrix[12].
void Matrix(qvStore& m, float x, float y, float z) {
    for (int i = 0; i < 12; ++i) {
        m.push_float(i % 5 == 0 ? 1.0f : 0.0f);
    }
    m.push_float(x);
    m.push_float(y);
    m.push_float(z);
    m.push_float(1.0f);
}

// Every receiver gets the same three deliveries: a known peer naming another's slot, an unknown
// address naming that slot, and the owner naming itself. A new receiver that carries a slot index
// belongs in this table, with a check on something that slot 2 alone would take.
TEST_F(P2PActionsTest, IndexedReceiversTakeOnlyTheSendersSlot) {
    struct Case {
        const char* what;
        uint16_t id;
        std::function<void(qvStore&, int)> fill;  // the message naming the given index
        std::function<bool(CP2PGameService&)> changed;  // what slot 2 would take
    };
    const Case cases[] = {
        {"e_player_pos", kP2PEPlayerPos.id, [](qvStore& m, int i) { m.push_byte(static_cast<uint8_t>(i)); Matrix(m, 5, 6, 7); },
         [](CP2PGameService& s) { return s.GetSlot(2)->matrix[12] == 5.0f; }},
        {"e_player_pos_lobby", kP2PEPlayerPosLobby.id,
         [](qvStore& m, int i) { m.push_byte(static_cast<uint8_t>(i)); Matrix(m, 5, 6, 7); m.push_uint(40); },
         [](CP2PGameService& s) { return s.GetSlot(2)->lobbyScore == 40; }},
        {"r_message", kP2PRMessage.id, [](qvStore& m, int i) { m.push_int(i); m.push_string("hello"); },
         [](CP2PGameService&) { return !g_chat.empty(); }},
        {"e_player_honking", kP2PEHonking.id, [](qvStore& m, int i) { m.push_int(i); },
         [](CP2PGameService& s) { return s.GetSlot(2)->hornOn != 0; }},
        {"e_player_windows", kP2PEWindows.id, [](qvStore& m, int i) { m.push_byte(static_cast<uint8_t>(i)); m.push_byte(255); },
         [](CP2PGameService& s) { return s.GetSlot(2)->windowDirection == -1; }},
        {"r_retime_physic_variable", kP2PRRetime.id, [](qvStore& m, int i) { m.push_byte(static_cast<uint8_t>(i)); m.push_uint(1); },
         [](CP2PGameService& s) { return s.GetSlot(2)->retimeStore.size > 0; }},
        {"r_minimal_update", kP2PRMinimalUpdate.id, [](qvStore& m, int i) { m.push_byte(static_cast<uint8_t>(i)); m.push_byte(1); },
         [](CP2PGameService& s) { return s.GetSlot(2)->minimalStore.size > 0; }},
        {"e_declare_player_state", kP2PEDeclarePlayerState.id, [](qvStore& m, int i) { m.push_int(i); m.push_uint(3); },
         [](CP2PGameService& s) { return s.GetSlot(2)->playerState == 3; }},
        {"e_p2p_player_state", kP2PEPlayerState.id, [](qvStore& m, int i) { m.push_int(i); m.push_byte(kP2PFlagReady); },
         [](CP2PGameService& s) { return s.GetSlot(2)->IsReady(); }},
        {"e_viewpoint_update", kP2PEViewpoint.id,
         [](qvStore& m, int i) { m.push_byte(static_cast<uint8_t>(i)); m.push_float(9); m.push_float(9); m.push_float(9); },
         [](CP2PGameService& s) { return s.GetSlot(2)->viewpoint[0] == 9.0f; }},
        {"e_car_has_changed", kP2PECarHasChanged.id,
         [](qvStore& m, int i) { m.push_byte(static_cast<uint8_t>(i)); m.push_int(31); m.push_int(1); m.push_int(2); m.push_int(3); },
         [](CP2PGameService& s) { return s.GetSlot(2)->dbCarId == 31; }},
        {"r_declare_event", kP2PDeclareEvent.id,
         [](qvStore& m, int i) {
             // The sender's index leads the message and is the part under test; the remaining
             // values just fill it to full length.
             m.push_ushort(static_cast<uint16_t>(i));
             m.push_ushort(1);
             for (int k = 0; k < 5; ++k) {
                 m.push_uint(1);
             }
             m.push_ulonglong(0);
         },
         [](CP2PGameService&) { return g_declared == std::vector<uint16_t>{2}; }},
        {"e_leaving_player", kP2PELeavingPlayer.id, [](qvStore& m, int i) { m.push_int(i); },
         [](CP2PGameService& s) { return !s.GetSlot(2)->active; }},
    };
    // Slot 2 keeps what earlier cases wrote, so each case has to watch something no earlier case
    // has set. The lobby position, for example, sends the same matrix as the case before it and is
    // therefore recognised by its score of 40.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_netLog.clear();
        g_chat.clear();
        g_declared.clear();
        // Slot 1 naming slot 2, and a stranger naming slot 2: both dropped with the inconsistency log.
        Deliver(kSlot1, c.id, [&c](qvStore& m) { c.fill(m, 2); });
        Deliver(qvNetClient(0x7F000001u, 9799), c.id, [&c](qvStore& m) { c.fill(m, 2); });
        EXPECT_FALSE(c.changed(service));
        // One line for each of the two dropped deliveries; the log was cleared at the head of the
        // case.
        EXPECT_EQ(NetLogged("Inconsistency between packet infos"), 2);
        // Slot 2 naming itself is taken.
        Deliver(kSlot2, c.id, [&c](qvStore& m) { c.fill(m, 2); });
        EXPECT_TRUE(c.changed(service));
        // The leaving message empties slot 2, so the player is put back for any case that may
        // follow.
        if (!service.GetSlot(2)->active) {
            Remote(2, kSlot2, "Two");
        }
    }
    // The list is cleared at the start of each case, so this looks at the last one alone: a
    // leaving player produces no chat.
    EXPECT_EQ(g_chat.size(), 0u);
}

TEST_F(P2PActionsTest, ServerMessagesOnlyFromTheServers) {
    // A peer cannot end the session nor make the game send datagrams anywhere.
    Deliver(kSlot1, kP2PNotifyGameMaster.id, [](qvStore& m) { m.push_uint(kGameId); m.push_byte(254); m.push_uint(0); m.push_ushort(0); });
    // Still three: the host and both remotes. The same bytes sent from the game master's address
    // empty the session at the end of the test, so the sender alone makes the difference.
    EXPECT_EQ(service.GetActiveCount(), 3);
    // The message carries an address and port of the sender's choosing, which a peer must not be
    // able to impose on the game.
    Deliver(kSlot1, kP2PERequestNatForward.id,
            [](qvStore& m) { m.push_uint(1); m.push_uint(2); m.push_uint(0x01020304u); m.push_uint(5000); });
    Deliver(kSlot1, kP2PGpsTrackUsersAnswer.id, [](qvStore& m) { m.push_byte(0); });
    EXPECT_FALSE(service.gpsUsersNew);
    // One refusal for each of the three peer messages; the session notification is also the single
    // one that names the game master.
    EXPECT_EQ(NetLogged("refused"), 3);
    EXPECT_EQ(NetLogged("not the game master"), 1);
    // From the game master it is taken.
    Deliver(kServer, kP2PNotifyGameMaster.id, [](qvStore& m) { m.push_uint(kGameId); m.push_byte(254); m.push_uint(0); m.push_ushort(0); });
    EXPECT_EQ(service.GetActiveCount(), 0);
}

// The message really holds 17 complete users, so the limit of 16 comes from the table and not from
// a short message. Ids start at 100, so the last one kept, at index 15, has id 115, and the logged
// number is the count after the cut.
TEST_F(P2PActionsTest, AtMostSixteenGpsUsersAreStored) {
    Deliver(kServer, kP2PGpsTrackUsersAnswer.id, [](qvStore& m) {
        m.push_byte(17);
        for (int i = 0; i < 17; ++i) {
            m.push_float(1.0f);
            m.push_float(2.0f);
            m.push_float(3.0f);
            m.push_string(("user" + std::to_string(i)).c_str());
            m.push_uint(5);
            m.push_byte(0);
            m.push_ushort(7);
            m.push_byte(1);
            m.push_uint(static_cast<uint32_t>(100 + i));
            m.push_ulonglong(0);
            m.push_byte(0);
            m.push_byte(0);
        }
    });
    EXPECT_TRUE(service.gpsUsersNew);
    EXPECT_EQ(service.gpsUserCount, 16);
    EXPECT_EQ(service.gpsUsers[15].userId, 115u);
    EXPECT_EQ(NetLogged("players near : nb player 16"), 1);
}

// Valid slots end at 7, so 8 is the first index outside. The last two cases give the reader a good
// index of its own, 1, which leaves the listed player's index as the sole reason to refuse.
TEST_F(P2PActionsTest, PlayerListWithIndicesOutsideTheSessionIsRefused) {
    CP2PPlayer host;
    host.slotIndex = 0;
    host.SetName("Host");
    qvStoreDatagram record;
    host.Serialize(record);
    struct Case {
        const char* what;
        int32_t yourIndex;
        uint8_t listed;
    };
    const Case cases[] = {{"your index 8", 8, 0}, {"your index -1", -1, 0}, {"listed index 200", 1, 200},
                          {"listed index 8", 1, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh service for each case, so that the counts show whether the refused list left
        // anything behind.
        CP2PGameService joiner;
        qvStoreDatagram list;
        list.begin_write(kP2PSessionInfos.id);
        list.push_int(c.yourIndex);
        list.push_byte(0);
        list.push_uint(1000);
        list.push_byte(c.listed);
        list.push_object(record);
        list.end();
        list.begin_read();
        EXPECT_FALSE(joiner.ReadPlayerList(list));
        // A refusal must be complete: even where the reader's own index was good, neither a slot
        // nor the local index may have been set.
        EXPECT_EQ(joiner.GetActiveCount(), 0);
        EXPECT_EQ(joiner.GetLocalIndex(), -1);
    }
    // A good list installs the host and the local player.
    CP2PGameService joiner;
    qvStoreDatagram list;
    list.begin_write(kP2PSessionInfos.id);
    list.push_int(1);
    list.push_byte(0);
    list.push_uint(1000);
    list.push_byte(0);
    list.push_object(record);
    list.end();
    list.begin_read();
    EXPECT_TRUE(joiner.ReadPlayerList(list));
    // The host from the list in slot 0 and the reader itself in slot 1.
    EXPECT_EQ(joiner.GetActiveCount(), 2);
    EXPECT_EQ(joiner.GetLocalIndex(), 1);
}

// With 1350 characters the text still fits in one datagram, so the loss of the last 50 is the
// receiver's doing. The name in front comes from the sender's slot, not from the message. A muted
// sender's message never reaches the hook, so the count stays at 1.
TEST_F(P2PActionsTest, ChatTextIsCutAt1300Bytes) {
    const std::string text(1350, 'x');  // a datagram holds 1400 bytes
    Deliver(kSlot1, kP2PRMessage.id, [&text](qvStore& m) { m.push_int(1); m.push_string(text.c_str()); });
    ASSERT_EQ(g_chat.size(), 1u);
    EXPECT_EQ(g_chat[0], "One:" + std::string(1300, 'x'));
    service.GetSlot(1)->muted = 1;
    Deliver(kSlot1, kP2PRMessage.id, [](qvStore& m) { m.push_int(1); m.push_string("again"); });
    EXPECT_EQ(g_chat.size(), 1u);
}

// Two players behind one public address can meet on the private one. With different public
// addresses, a private address in the record means a NAT in between, so the public address is
// taken and the slot is marked for negotiation; without one, the public address is used directly.
TEST_F(P2PActionsTest, AddressChoiceOfARemoteRecord) {
    struct Case {
        const char* what;
        uint32_t publicIp;
        uint32_t privateIp;
        const char* log;
        uint16_t port;
        bool nat;
    };
    // The local player's public address is 127.0.0.1 (its own description).
    const Case cases[] = {
        {"same public address: private", 0x7F000001u, 0xC0A80005u, "using direct connection on private IP", 4001, false},
        {"another public address: NAT", 0x0A000009u, 0xC0A80005u, "using NAT negotioation", 3001, true},
        {"no private address: public", 0x0A000009u, 0, "using direct connection on public IP", 3001, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_netLog.clear();
        CP2PPlayer record;
        record.slotIndex = 4;
        record.SetName("Four");
        record.extended.publicIp = c.publicIp;
        // The public and private ports differ, so the port found in the slot tells which of the
        // two addresses was chosen.
        record.extended.publicPort = 3001;
        record.extended.privateIp = c.privateIp;
        record.extended.privatePort = 4001;
        qvStoreDatagram image;
        record.Serialize(image);
        Deliver(kSlot1, kP2PEIncomingPlayer.id, [&image](qvStore& m) {
            m.push_uint(kGameId);
            m.push_int(4);
            m.push_object(image);
        });
        // The host itself does not take announcements of players it does not hold.
        EXPECT_EQ(NetLogged("shall not receive incomings players"), 1);
        // As a joiner (not the master) it does.
        service.GetSlot(0)->SetMaster(false);
        Deliver(kSlot1, kP2PEIncomingPlayer.id, [&image](qvStore& m) {
            m.push_uint(kGameId);
            m.push_int(4);
            m.push_object(image);
        });
        // Set back at once, because the next case begins by checking that a host ignores the same
        // announcement.
        service.GetSlot(0)->SetMaster(true);
        ASSERT_TRUE(service.GetSlot(4)->active);
        EXPECT_EQ(NetLogged(c.log), 1);
        EXPECT_EQ(service.GetSlot(4)->address.port, c.port);
        EXPECT_EQ(service.GetSlot(4)->needsNatNegotiation != 0, c.nat);
        // Slot 4 must be empty and unmarked again, or the mark left by the NAT case could pass for
        // a result of the next one.
        service.DeactivateSlot(4);
        service.GetSlot(4)->needsNatNegotiation = 0;
    }
    // An announced index outside the session is dropped.
    service.GetSlot(0)->SetMaster(false);
    // The index is one past the last slot, and the record is empty, so the message has to be
    // dropped on its index.
    Deliver(kSlot1, kP2PEIncomingPlayer.id, [](qvStore& m) {
        m.push_uint(kGameId);
        m.push_int(8);
        m.push_object(qvStoreSmall{});
    });
    EXPECT_EQ(NetLogged("outside the session"), 1);
}

}  // namespace p2pactions

namespace p2pactions {

// The weather service is shared by the whole process, so it is reset at both ends of the test.
// Unlike the server messages, a sync is accepted from an ordinary peer.
TEST_F(P2PActionsTest, WeatherSyncSetsTheDayTime) {
    GSWeather& weather = GetWeatherService();
    weather.Reset();
    auto sync = [this](float time, float speed) {
        Deliver(kSlot1, kP2PEWeatherSync.id, [time, speed](qvStore& m) {
            m.push_float(time);
            m.push_float(speed);
        });
    };
    // Runs when the reset left no weather description: a sync is then logged and not applied, and
    // one has to be set before the rest of the test can work.
    if (!weather.GetCurrentDesc()) {
        sync(3600.0f, 10.0f);
        EXPECT_EQ(NetLogged("Cannot get WeatherDesc"), 1);
        weather.SetWeatherDesc("");
    }
    ASSERT_NE(weather.GetCurrentDesc(), nullptr);
    // 13 * 3600 + 25 * 60 + 30 = 48330 seconds, a whole number that a float holds exactly, so the
    // day time can be compared without a tolerance.
    sync(13.0f * 3600.0f + 25.0f * 60.0f + 30.0f, 12.5f);
    EXPECT_EQ(NetLogged("Weather Hour is 13h25mn30s"), 1);
    EXPECT_DOUBLE_EQ(weather.GetDayTime().ToSeconds(), 13.0 * 3600.0 + 25.0 * 60.0 + 30.0);
    EXPECT_FLOAT_EQ(weather.timeScale, 12.5f);
    // The time and the speed stand or fall together: the bad time also keeps the speed of 1.0 from
    // replacing 12.5.
    sync(-5.0f, 1.0f);  // outside the day: dropped
    EXPECT_FLOAT_EQ(weather.timeScale, 12.5f);
    weather.Reset();
}

}  // namespace p2pactions

namespace p2pactions {

// The mark must survive a failed request, otherwise the slot would be forgotten before a server
// was known. Once the request has gone out it is cleared, so the same slot is not asked for again.
TEST_F(P2PActionsTest, NatRequestGoesToTheGameServerAndClearsTheMarks) {
    service.GetSlot(2)->needsNatNegotiation = 1;
    EXPECT_FALSE(service.RequestNat());  // no game server known
    EXPECT_EQ(service.GetSlot(2)->needsNatNegotiation, 1);
    context.gameServer = kServer;
    EXPECT_TRUE(service.RequestNat());
    EXPECT_EQ(service.GetSlot(2)->needsNatNegotiation, 0);
}

}  // namespace p2pactions

namespace p2pactions {

// The starting values are ones that no case expects, so a hook that was never called cannot look
// like a pass.
struct PlacedCar {
    int index = -1;
    bool far = false;
    float ghost = -1.0f;
    float x = 0.0f;
    int calls = 0;
};

TEST_F(P2PActionsTest, PlayerPosSetsTheFarFlagBeyond8000ElseTheGhostMode) {
    // Static, so that the hook lambda can use it without a capture. The assignment below is needed
    // because a static keeps its contents when the test is repeated in one process.
    static PlacedCar placed;
    placed = PlacedCar{};
    // The reference point lies at x = 100, away from the origin, so that a distance measured from
    // the origin would give wrong answers in the table below.
    hooks.referencePoint = [](void*, float* xyz) {
        xyz[0] = 100.0f;
        xyz[1] = 0.0f;
        xyz[2] = 0.0f;
        return true;
    };
    hooks.placeCar = [](void*, int index, const float* m, bool far, float ghost, bool) {
        placed.index = index;
        placed.far = far;
        placed.ghost = ghost;
        placed.x = m[12];
        ++placed.calls;
        return true;
    };
    struct Case {
        const char* what;
        float x;
        bool far;
        float ghost;
    };
    // Distances are taken from x = 100: 7000 gives 6900, 8100 gives exactly 8000 and still counts
    // as near, 8200 gives 8100 and is far. Measured from the origin, the middle case would wrongly
    // be far. A far car is placed with ghost value 0, a near one with 2.
    const Case cases[] = {{"near", 7000.0f, false, 2.0f}, {"just within", 8100.0f, false, 2.0f},
                          {"beyond 8000", 8200.0f, true, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Deliver(kSlot1, kP2PEPlayerPos.id, [&c](qvStore& m) {
            m.push_byte(1);
            Matrix(m, c.x, 0.0f, 0.0f);
        });
        EXPECT_EQ(placed.index, 1);
        EXPECT_EQ(placed.far, c.far);
        EXPECT_FLOAT_EQ(placed.ghost, c.ghost);
        EXPECT_FLOAT_EQ(placed.x, c.x);
        EXPECT_EQ(service.GetSlot(1)->farFlag, c.far ? 1 : 0);
        EXPECT_EQ(service.GetSlot(1)->positionJustSet, 1);
    }
    // Without a physics vehicle the matrix is only kept.
    hooks.placeCar = [](void*, int, const float*, bool, float, bool) { return false; };
    Deliver(kSlot1, kP2PEPlayerPos.id, [](qvStore& m) {
        m.push_byte(1);
        Matrix(m, 50.0f, 0.0f, 0.0f);
    });
    // The log is not cleared in this test, so a count of one also shows that the three placed cars
    // above did not log it. The matrix is stored even though the hook reported no vehicle.
    EXPECT_EQ(NetLogged("Ignored not PhysVehicule"), 1);
    EXPECT_FLOAT_EQ(service.GetSlot(1)->matrix[12], 50.0f);
}

}  // namespace p2pactions

namespace p2pactions {

TEST_F(P2PActionsTest, StatisticsPageLines) {
    std::vector<std::string> lines;
    service.GetSlot(2)->natType = 3;
    service.WriteStatistics([](void* user, const char* text) { static_cast<std::vector<std::string>*>(user)->push_back(text); },
                            &lines);
    ASSERT_GE(lines.size(), 11u);
    EXPECT_EQ(lines[0], "QOS_BANDWIDTH_RETIME_MINIMAL 1000.000000");
    EXPECT_EQ(lines[3], "PHYSMODEL RETIME DT          50.000000");
    // rfind with position 0 tests for a prefix; the net time that follows is left out of the
    // comparison.
    EXPECT_EQ(lines[10].rfind("GAME ID 77 NETTIME ", 0), 0u) << lines[10];
    int players = 0;
    bool strict = false;
    for (const std::string& line : lines) {
        players += line.find(":dbCID=") != std::string::npos ? 1 : 0;
        strict = strict || line.rfind("StricP2PNo!", 0) == 0;
    }
    // One line each for the host and the two remotes. The strict line depends on the NAT type of 3
    // given to slot 2 above.
    EXPECT_EQ(players, 3);
    EXPECT_TRUE(strict);
    EXPECT_EQ(lines.back(), "NB InstallVehicle 0, UninstallVehicle 0");
}

}  // namespace p2pactions

namespace p2pactions {

// Both kinds of answer are taken from the server address; the same map sent by a peer must not
// even raise the answer count. Index 1352 is the last of the 1353 bytes, so checking it shows that
// the map was copied to its end.
TEST_F(P2PActionsTest, DensityAnswersFillTheDensityMap) {
    const std::vector<uint8_t> map(1353, 7);
    Deliver(kSlot1, kP2PGpsDensityAnswer.id, [&map](qvStore& m) {
        m.push_buffer(map.data(), static_cast<int>(map.size()));
        m.push_int(3);
        m.push_uint(12);
    });
    EXPECT_EQ(service.GetDensityMap().answers, 0);  // a peer's answer is refused
    Deliver(kServer, kP2PGpsDensityAnswer.id, [&map](qvStore& m) {
        m.push_buffer(map.data(), static_cast<int>(map.size()));
        m.push_int(3);
        m.push_uint(12);
    });
    EXPECT_EQ(service.GetDensityMap().mapCount, 3);
    EXPECT_EQ(service.GetDensityMap().mapPlayers, 12u);
    EXPECT_EQ(service.GetDensityMap().map[1352], 7);
    // Session density: the buffer only when both counts are above 0.
    Deliver(kServer, kP2PSessionDensityAnswer.id, [](qvStore& m) {
        m.push_int(0);
        m.push_int(5);
    });
    // The counts are stored although one is 0, but the message carries no buffer in that case and
    // the reader must not look for one.
    EXPECT_FALSE(service.GetDensityMap().hasSessionBuffer);
    EXPECT_EQ(service.GetDensityMap().sessionCounts[1], 5);
    Deliver(kServer, kP2PSessionDensityAnswer.id, [](qvStore& m) {
        m.push_int(2);
        m.push_int(5);
        const uint8_t bytes[4] = {1, 2, 3, 4};
        m.push_buffer(bytes, 4);
    });
    EXPECT_TRUE(service.GetDensityMap().hasSessionBuffer);
    EXPECT_EQ(service.GetDensityMap().sessionBuffer[3], 4);
    // A truncated answer changes nothing.
    Deliver(kServer, kP2PSessionDensityAnswer.id, [](qvStore& m) { m.push_int(9); });
    // The short message held a first count of 9 and nothing more. The old 2 must remain, so the
    // counts may be stored only after the whole message has been read.
    EXPECT_EQ(service.GetDensityMap().sessionCounts[0], 2);
}

}  // namespace p2pactions

namespace p2pactions {

std::vector<std::string> g_news;

// Two conditions guard the news, the setting in the context and the sender's address, and each is
// tested with the other one satisfied.
TEST_F(P2PActionsTest, NewsFromTheServerOnlyWhenEnabled) {
    g_news.clear();
    hooks.news = [](void*, const char* text, uint32_t ms) { g_news.push_back(std::string(text) + "/" + std::to_string(ms)); };
    hooks.newsVariable = [](void*, const char* name, const char* value) { g_news.push_back(std::string(name) + "=" + value); };
    // A leading 0 selects the plain form, a single text. The byte E9 is a Latin-1 e acute, which
    // has to reach the hook as the UTF-8 pair C3 A9.
    auto plain = [](qvStore& m) {
        m.push_byte(0);
        m.push_string("Caf\xE9");
    };
    Deliver(kServer, kP2PNotifyNews.id, plain);
    EXPECT_TRUE(g_news.empty());  // news are off
    context.newsEnabled = true;
    Deliver(kSlot1, kP2PNotifyNews.id, plain);
    EXPECT_TRUE(g_news.empty());  // a peer's news are refused
    Deliver(kServer, kP2PNotifyNews.id, plain);
    ASSERT_EQ(g_news.size(), 1u);
    EXPECT_EQ(g_news[0], "Caf\xC3\xA9/3000");
    // A leading 1 selects the form with variables: after an integer comes the number of pairs,
    // here 2, then each name with its value.
    Deliver(kServer, kP2PNotifyNews.id, [](qvStore& m) {
        m.push_byte(1);
        m.push_int(12);
        m.push_byte(2);
        m.push_string("TITLE");
        m.push_string("Hello");
        m.push_string("BODY");
        m.push_string("World");
    });
    // The order matters: both variables arrive before the closing news call, so the receiver has
    // them when it is told to show the news. That call has an empty text and the same 3000 ms as
    // the plain form, although neither message carried a duration.
    EXPECT_EQ(g_news, (std::vector<std::string>{"Caf\xC3\xA9/3000", "TITLE=Hello", "BODY=World", "/3000"}));
}

}  // namespace p2pactions
