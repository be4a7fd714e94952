// The session service's membership answers and the echo handler, between transports on the
// loopback router.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "NetTestClock.h"
#include "net/NetUdp.h"
#include "qvNet/qvNetService.h"
#include "qvNet/qvNetServiceHandlerSession.h"
#include "qvStore/NetLog.h"
#include "qvStore/qvStoreBank.h"

namespace netsessionservice {

constexpr uint16_t kHostPort = 9300;
constexpr uint16_t kMemberPort = 9301;
constexpr uint16_t kThirdPort = 9302;
constexpr int kTable = 16;

// A session handler that records its members' arrivals and departures.
class Recording : public qvNetServiceHandlerSession {
public:
    // The index becomes text, so a departure from row 2 reads "removed 2"; the tests compare these
    // strings exactly.
    void OnClientAdded(int index) override { events.push_back("added " + std::to_string(index)); }
    void OnClientRemoved(int index) override { events.push_back("removed " + std::to_string(index)); }
    void OnHostLost() override { events.push_back("host lost"); }
    std::vector<std::string> events;
};

// One machine on the loopback network. The handler keeps the addresses of this node's transport,
// session and table, so a node must stay where it was built; the fixture therefore holds nodes
// through pointers. The handler is declared after the transport it is attached to, so it is
// destroyed first.
struct Node {
    explicit Node(uint16_t port) : transport(port) {
        transport.Open();
        handler.UseService(&transport);
    }
    qvNetServiceUDP transport;
    Recording handler;
    qvNetSessionClientEntry table[kTable];
    qvNetSession session;
};

class NetSessionServiceTest : public ::testing::Test {
protected:
    // The backend is chosen before the host is built, because Node's constructor already opens its
    // transport. The host then describes itself by hand in row 0, which joining members later
    // receive as their own row 0.
    void SetUp() override {
        NetUdpSelectBackend(kNetUdpBackendLoopback);
        qvStoreBank::Reset();
        host = std::make_unique<Node>(kHostPort);
        host->session.SetName("Harbour");
        host->session.SetGameName("freeride");
        host->table[0].client.SetName("Host");
        host->table[0].client.address = qvNetClient(kNetLoopback, kHostPort);
        host->table[0].keepAlive = clock.Seconds();
        host->handler.Attach(&host->session, host->table, kTable, true, 0);
    }
    // The nodes go while the loopback backend they were opened on is still selected; the Posix
    // backend comes back last.
    void TearDown() override {
        nodes.clear();
        host.reset();
        qvStoreBank::Reset();
        NetUdpSelectBackend(kNetUdpBackendPosix);
    }
    // The reference stays valid when a later call makes the vector grow, since only the pointers
    // move. The session names match the host's.
    Node& Member(uint16_t port) {
        nodes.push_back(std::make_unique<Node>(port));
        Node& m = *nodes.back();
        m.session.SetName("Harbour");
        m.session.SetGameName("freeride");
        m.handler.Attach(&m.session, m.table, kTable, false, 0);
        return m;
    }
    // Plays time in steps: the host updates first, then the members at the same instant, then the
    // clock moves. Run(200) makes 4 rounds of 50 ms, while a total of 120 would make 3 and advance
    // 150 ms. What a member sends during its update reaches the host in the next round at the
    // earliest. The step must not be 0, or the loop would not end.
    void Run(uint32_t total, uint32_t step = 50) {
        for (uint32_t t = 0; t < total; t += step) {
            host->transport.Update(clock.Seconds());
            for (auto& n : nodes) {
                n->transport.Update(clock.Seconds());
            }
            clock.Advance(step);
        }
    }
    static void OnJoined(void* user, uint32_t error) { static_cast<std::vector<uint32_t>*>(user)->push_back(error); }

    NetTestClock clock;
    std::unique_ptr<Node> host;
    std::vector<std::unique_ptr<Node>> nodes;
};

// The stages build on each other: the tables and counts left by one are the starting point of the
// next.
TEST_F(NetSessionServiceTest, JoinAnswersAndNotifications) {
    Node& a = Member(kMemberPort);
    std::vector<uint32_t> outcomes;
    qvNetSessionClient local;
    local.SetName("Alice");
    // Another session's name: refused with the single byte 0.
    ASSERT_EQ(a.handler.Join(qvNetClient(kNetLoopback, kHostPort), "Docks", local, &OnJoined, &outcomes), 0);
    // Join returned 0 even for the wrong name, which only says that the request was started. The
    // verdict arrives through OnJoined while Run carries the messages.
    Run(200);
    ASSERT_EQ(outcomes, std::vector<uint32_t>{1});
    EXPECT_EQ(a.handler.joinAction.answer.size, 3);  // the id and the byte 0
    EXPECT_EQ(host->session.users, 0);
    // The right name: accepted, the member learns the host and itself.
    ASSERT_EQ(a.handler.Join(qvNetClient(kNetLoopback, kHostPort), "Harbour", local, &OnJoined, &outcomes), 0);
    Run(200);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[1], 0u);
    // The count goes from 0 straight to 2, as it now includes the host as well as Alice.
    EXPECT_EQ(host->session.users, 2);
    // Row 0 belongs to the host, so the first member gets row 1 and Bob, later, row 2.
    EXPECT_EQ(a.handler.localIndex, 1);
    EXPECT_STREQ(a.table[0].client.name, "Host");
    EXPECT_EQ(a.table[0].client.address.port, kHostPort);
    EXPECT_STREQ(host->table[1].client.name, "Alice");
    // A repeated join from the same address changes nothing.
    const std::vector<std::string> before = host->handler.events;
    ASSERT_EQ(a.handler.Join(qvNetClient(kNetLoopback, kHostPort), "Harbour", local, &OnJoined, &outcomes), 0);
    Run(200);
    EXPECT_EQ(host->session.users, 2);
    EXPECT_EQ(host->handler.events, before);
    // A third member: the first hears of it.
    Node& b = Member(kThirdPort);
    qvNetSessionClient bob;
    bob.SetName("Bob");
    ASSERT_EQ(b.handler.Join(qvNetClient(kNetLoopback, kHostPort), "Harbour", bob, &OnJoined, &outcomes), 0);
    Run(300);
    EXPECT_EQ(host->session.users, 3);
    EXPECT_STREQ(a.table[2].client.name, "Bob");
    // Bob falls silent: the host drops him after 3 s and Alice hears the deletion.
    b.handler.Attach(nullptr, nullptr, 0, false, 0);
    // 80 rounds, 4 s in all: the 3 s limit passes and about a second remains for the removal to
    // travel to Alice.
    Run(4000);
    EXPECT_EQ(host->session.users, 2);
    EXPECT_FALSE(a.table[2].Occupied());
    EXPECT_EQ(a.handler.events.back(), "removed 2");
    EXPECT_TRUE(host->table[1].Occupied());  // Alice's keep-alives hold her
}

TEST_F(NetSessionServiceTest, EchoAnswersAndTimesOut) {
    qvNetServiceUDP other(kMemberPort);
    ASSERT_TRUE(other.Open());
    qvNetServiceHandlerEcho answering;
    // Being attached is enough to answer; only the asking side calls Echo.
    answering.UseService(&other);
    qvNetServiceHandlerEcho asking;
    asking.UseService(&host->transport);
    std::vector<uint32_t> states;
    auto done = [](void* user, uint32_t state, const qvNetClient&) {
        static_cast<std::vector<uint32_t>*>(user)->push_back(state);
    };
    ASSERT_EQ(asking.Echo(qvNetClient(kNetLoopback, kMemberPort), done, &states), 0);
    // The clock stands still here, so the exchange needs rounds of updates but no elapsed time.
    for (int i = 0; i < 4; ++i) {
        other.Update(0.0f);
        host->transport.Update(0.0f);
    }
    ASSERT_EQ(states, std::vector<uint32_t>{kActionAnswered});
    // Nobody answers at this port: 0x8004 after 5 s.
    asking.echoState = 0;
    ASSERT_EQ(asking.Echo(qvNetClient(kNetLoopback, 9399), done, &states), 0);
    // The two advances, 4900 and then 5100 ms in total, put the 5 s limit between two updates. The
    // time passed to Update is 0 throughout, so the limit is measured on the test clock.
    clock.Advance(4900);
    host->transport.Update(0.0f);
    EXPECT_EQ(states.size(), 1u);
    clock.Advance(200);
    host->transport.Update(0.0f);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[1], kActionTimedOut);
    // The asking handler sits on the host's transport, which lives until TearDown, longer than
    // these locals.
    answering.ReleaseService();
    asking.ReleaseService();
}

}  // namespace netsessionservice
