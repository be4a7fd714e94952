// The game-master facade: what its requests carry, when they are refused, and where the answers go.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../support/NetLogCapture.h"
#include "../qvNet/NetTestClock.h"
#include "net/NetUdp.h"
#include "p2p/CP2PGameService.h"
#include "p2p/NetGameMaster.h"
#include "qvNet/qvNetService.h"
#include "qvNet/qvNetServiceHandlerSessionMaster.h"
#include "qvNet/qvNetTexts.h"
#include "qvStore/NetLog.h"
#include "qvStore/qvStoreBank.h"
#include "qvStore/qvStoreCRC.h"

namespace netgamemaster {

// Runs the game-master facade against a loopback network in which a plain socket plays the game
// master. Requests leave through the service's transport, so a test calls Update before it drains
// the socket, then unwraps each datagram with Request. Answers skip the network: the tests call
// the facade's static callbacks directly, and the service hooks record in Answers what reached
// each owner. Context and hooks are handed to the service by address, which lets a test change the
// game master's address after the service has started.
constexpr uint16_t kMasterPort = 9001;
// The id is folded from the exact declaration text, so changing one character, even a space, gives
// an id that no longer matches the request.
constexpr uint16_t kCreateOrJoinEx = qvStoreCRC16Text(
    "SessionMaster::r_createorjoin_freeride_ex(object qvNetSessionClient,object qvNetSessionMasterBlackList,object "
    "qvNetSessionFreeRide,object extraproperties=NULL)");
constexpr uint16_t kUnreliableCall = qvStoreCRC16Text("qvNetServiceHandlerAction::r_callaction_unreliable(object)");


// The game master's socket: every datagram it receives.
struct MasterSocket {
    // Binds on whichever backend is selected at that moment, so it must be built after the
    // loopback backend is chosen and destroyed before the switch back.
    MasterSocket() : socket(NetUdpListen(kMasterPort)) {}
    ~MasterSocket() { NetUdpClose(socket); }
    // Copies each datagram out, because the receive buffer is reused on the next pass, and stops
    // at the first result that is zero or negative.
    std::vector<std::vector<uint8_t>> Drain() {
        std::vector<std::vector<uint8_t>> got;
        uint8_t bytes[1400];
        uint32_t ip = 0;
        uint16_t port = 0;
        int32_t n = 0;
        while ((n = NetUdpReceiveFrom(socket, &ip, &port, bytes, sizeof bytes, nullptr)) > 0) {
            got.emplace_back(bytes, bytes + n);
        }
        return got;
    }
    NetSocket socket;
};

// The first three fields are results; clubCurrent is an input that the clubModeCurrent hook
// reports back to the facade.
struct Answers {
    std::vector<int> freeRide;
    std::vector<int> club;
    int onlineAnswers = 0;
    bool clubCurrent = true;
};

class NetGameMasterTest : public ::testing::Test {
protected:
    // The backend comes first because both the service and the master socket open on it. The hook
    // lambdas capture nothing and reach the recorder through the user pointer set beside them.
    void SetUp() override {
        CaptureNetLog();
        NetUdpSelectBackend(kNetUdpBackendLoopback);
        qvStoreBank::Reset();
        context.gameMaster = qvNetClient(kNetLoopback, kMasterPort);
        strcpy(context.userName, "Driver");
        hooks.freeRideUser = &answers;
        hooks.freeRideAnswer = [](void* user, const qvNetSessionFreeRide&, int code) {
            static_cast<Answers*>(user)->freeRide.push_back(code);
        };
        hooks.clubUser = &answers;
        hooks.clubModeCurrent = [](void* user) { return static_cast<Answers*>(user)->clubCurrent; };
        hooks.clubAnswer = [](void* user, int code, const qvNetSessionFreeRide&) {
            static_cast<Answers*>(user)->club.push_back(code);
        };
        hooks.onlineAnswerUser = &answers;
        hooks.onlineAnswer = [](void* user) { ++static_cast<Answers*>(user)->onlineAnswers; };
        service.Configure(8889, &context, &hooks);
        ASSERT_TRUE(service.Start());
        link.UseService(service.GetTransport());
        master = std::make_unique<MasterSocket>();
    }
    // Undoes SetUp in reverse: the socket closes and the link lets go of the transport before the
    // service stops, and the backend changes last, when nothing is open on it.
    void TearDown() override {
        master.reset();
        link.ReleaseService();
        service.Stop();
        qvStoreBank::Reset();
        SetLogHook(nullptr);
        NetUdpSelectBackend(kNetUdpBackendPosix);
    }

    NetTestClock clock;
    CP2POnlineContext context;
    CP2PServiceHooks hooks;
    Answers answers;
    CP2PGameService service;
    qvNetServiceHandlerSessionMaster link;
    // A pointer, so that the socket opens inside SetUp rather than when the fixture object is
    // constructed, before loopback is selected.
    std::unique_ptr<MasterSocket> master;
};

// The request's payload inside its unreliable call, read back: the member, the black list and the
// session.
struct Request {
    // The added zero is spare room behind the message: the buffer covers it, but outer.size is set
    // back to the received length. The pops return 0 on success and consume the payload, so their
    // order must follow the order of writing; the first failure skips the rest and leaves ok
    // false.
    explicit Request(std::vector<uint8_t> bytes) : datagram(std::move(bytes)) {
        datagram.push_back(0);
        outer.set_external_buffer(datagram.data(), static_cast<int>(datagram.size()));
        outer.size = static_cast<int32_t>(datagram.size() - 1);
        ok = outer.begin_read_id(kUnreliableCall) == 0 && outer.pop_buffer_into_store(payload) == 0 &&
             payload.id == kCreateOrJoinEx && member.PopFrom(payload) == 0 && blackList.PopFrom(payload) == 0;
        // The session travels as a store inside the payload, so it is taken out as a buffer first
        // and then unserialized.
        qvStoreDatagram image;
        ok = ok && payload.pop_buffer_into_store(image) == 0 && session.Unserialize(image) == 0;
    }
    // The outer store is laid over these bytes, so the vector must keep its size and place while
    // outer is being read.
    std::vector<uint8_t> datagram;
    qvStore outer;
    qvStoreDatagram payload;
    qvNetSessionClient member;
    qvNetSessionMasterBlackList blackList;
    qvNetSessionFreeRide session;
    bool ok = false;
};

// Both requests are given the same list and session, so the differences seen on the wire come from
// the facade: the free-ride request carries game 42, the club request an empty list.
TEST_F(NetGameMasterTest, RequestsCarryTheMemberTheListAndTheMarkedSession) {
    NetGameMaster facade(link, service);
    qvNetSessionMasterBlackList blackList;
    ASSERT_TRUE(blackList.Add(42, 300.0f));
    qvNetSessionFreeRide session;
    session.SetName("Harbour");
    session.SetGameName("freeride");
    qvStore noExtra;
    ASSERT_TRUE(facade.CreateOrJoinFreeRide(blackList, session, noExtra));
    ASSERT_TRUE(facade.CreateOrJoinClub(blackList, session, noExtra));
    service.GetTransport()->Update(0.0f);
    const auto got = master->Drain();
    ASSERT_EQ(got.size(), 2u);
    Request freeRide(got[0]);
    ASSERT_TRUE(freeRide.ok);
    EXPECT_STREQ(freeRide.member.name, "Driver");
    EXPECT_TRUE(freeRide.blackList.Contains(42));
    EXPECT_STREQ(freeRide.session.name, "Harbour");
    // The test attached nothing to the session, so these two bytes are the mark added on the way
    // out.
    ASSERT_EQ(freeRide.session.attached.size, 2);
    EXPECT_EQ(freeRide.session.attached.data[0], 0x43);
    EXPECT_EQ(freeRide.session.attached.data[1], 0x21);
    Request club(got[1]);
    ASSERT_TRUE(club.ok);
    EXPECT_EQ(club.blackList.Used(), 0);  // a club request leaves no game out
    EXPECT_EQ(NetLogged("out CreateOrJoinFreeRide()...OK"), 1);
    EXPECT_EQ(NetLogged("out CreateOrJoinClub()...OK"), 1);
}

// A default-constructed address stands for no game master, and every request is then refused. The
// two failed deletions have different causes: id 5 has no master to go to, id 0 is refused
// although the master is back. Deleting id 9 succeeds under the same conditions, which pins the
// last refusal on the id.
TEST_F(NetGameMasterTest, NoGameMasterAndGameIdZeroSendNothing) {
    NetGameMaster facade(link, service);
    context.gameMaster = qvNetClient();
    qvNetSessionMasterBlackList blackList;
    qvNetSessionFreeRide session;
    qvStore noExtra;
    EXPECT_FALSE(facade.CreateOrJoinFreeRide(blackList, session, noExtra));
    EXPECT_EQ(NetLogged("out CreateOrJoinFreeRide()...FAILED"), 1);
    EXPECT_FALSE(facade.JoinFreeRideByID(5));
    EXPECT_FALSE(facade.DeleteGMSession(5));
    context.gameMaster = qvNetClient(kNetLoopback, kMasterPort);
    EXPECT_FALSE(facade.DeleteGMSession(0));
    EXPECT_EQ(NetLogged("out DeleteGMSession()...FAILED"), 2);
    service.GetTransport()->Update(0.0f);
    EXPECT_TRUE(master->Drain().empty());
    EXPECT_TRUE(facade.DeleteGMSession(9));
    EXPECT_EQ(NetLogged("out DeleteGMSession()...OK"), 1);
}

// The online hook counts the three free-ride callbacks, including the unknown code 9, but not the
// club ones. Code 1 arrives twice, yet the creation is logged once in all, because the late club
// answer is dropped.
TEST_F(NetGameMasterTest, AnswersGoToTheirOwners) {
    NetGameMaster facade(link, service);
    qvNetSessionFreeRide session;
    session.SetName("Docks");
    session.gameId = 12;
    NetGameMaster::cb_CreateOrJoinFreeRide(&facade, 1, session);
    NetGameMaster::cb_CreateOrJoinFreeRide(&facade, 0, session);
    NetGameMaster::cb_CreateOrJoinFreeRide(&facade, 9, session);  // unknown: ignored, the HUD still told
    NetGameMaster::cb_CreateOrJoinClub(&facade, 2, session);
    answers.clubCurrent = false;  // the player left the club mode: a late answer is dropped
    NetGameMaster::cb_CreateOrJoinClub(&facade, 1, session);
    EXPECT_EQ(answers.freeRide, (std::vector<int>{1, 0}));
    EXPECT_EQ(answers.club, (std::vector<int>{2}));
    EXPECT_EQ(answers.onlineAnswers, 3);
    EXPECT_EQ(NetLogged("RESULT_CREATEORJOIN_CREATE, Creating GameID=12 in Docks"), 1);
}

}  // namespace netgamemaster
