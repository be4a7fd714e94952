// The server request client's discovery and request pattern without a server: answers written into a
// pool action as the transport would hand them back, the binding of the address table with its
// "NOT AVAILABLE" reports, a lost directory, and requests failing at once.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/NetLogCapture.h"
#include "net/NetUdp.h"
#include "online/CActionListDatabase.h"
#include "online/CLobbyNetworkService.h"
#include "online/CSysMessageMgr.h"
#include "online/DiscoveryTexts.h"
#include "online/GServiceOnline.h"
#include "p2p/CP2PGameService.h"
#include "p2p/CP2PServiceHooks.h"
#include "p2p/NETCONFIG.h"
#include "qvNet/qvNetProxyPeers.h"
#include "qvSys/qvSysTime.h"

namespace discovery {

// Each report seen by the observer, joined as "section/event/status/count", so that a test can
// match a whole report by plain equality. It is a global because the observer is a lambda without
// captures.
std::vector<std::string> g_stats;
// The values passed to the setOnline hook, in order. A test can tell one offline call from none or
// from several.
std::vector<bool> g_online;
// Backs both player hooks, so code that sets the player offline and then asks again sees its own
// change.
bool g_playerOnline = false;

// Fixture working on the request client of the shared online service. That client outlives each
// test, so what a test binds, marks as fixed or leaves pending has to be undone here.
class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureNetLog();
        GetNetConfig().Reset();
        g_stats.clear();
        g_online.clear();
        g_playerOnline = true;
        CSysMessageMgr::observer = [](const char* section, const char* event, uint16_t status, uint32_t count) {
            g_stats.push_back(std::string(section) + "/" + event + "/" + std::to_string(status) + "/" +
                              std::to_string(count));
        };
        // The two hooks read and write the same flag, and every write is also recorded in
        // g_online.
        CDatabasePlayerHooks hooks;
        hooks.isOnline = [] { return g_playerOnline; };
        hooks.setOnline = [](bool value) {
            g_playerOnline = value;
            g_online.push_back(value);
        };
        CActionListDatabase::hooks = hooks;
        requests.ResetRequestHandlers();
        // These flags must be off before an answer is bound: gpsTrackerFixed, for one, makes the
        // binding keep the tracker address already in the table.
        requests.gameMasterFixed = false;
        requests.gpsTrackerFixed = false;
        requests.userDatabaseFixed = false;
        requests.rediscoveryPending = false;
        requests.owner = nullptr;
    }
    void TearDown() override {
        // Binding an answer copies server addresses into this global context, so it goes back to
        // its defaults for the tests that follow.
        GetP2POnlineContext() = CP2POnlineContext{};
        // The observer and the hooks are static members. Left in place they would go on writing to
        // this file's globals while other tests run.
        CSysMessageMgr::observer = nullptr;
        CActionListDatabase::hooks = CDatabasePlayerHooks{};
        requests.ResetRequestHandlers();
        requests.gpsTrackerFixed = false;
        requests.rediscoveryPending = false;
        requests.discovery.Reset();
        GetNetConfig().Reset();
        SetLogHook(nullptr);
    }
    // The answer to a discovery: `count` triplets, slot k at 10.0.0.(k+1), port 9100 + k.
    void Answer(int count, uint16_t answerId = kCoreAGetRequestHandlersEx.id) {
        CActionItem item;
        // The id leads the answer, and the handle checks it before it believes the triplets.
        // Passing another id therefore gives a well-formed answer that must fail.
        item.answer.begin_write(answerId);
        for (int k = 0; k < count; ++k) {
            // The ids start again after kDiscoveryBoundSlots entries, so an answer with more
            // triplets than that never reads past the id table.
            item.answer.push_ushort(kDiscoveryIds[k % kDiscoveryBoundSlots]);
            item.answer.push_uint(0x0A000001u + static_cast<uint32_t>(k));
            item.answer.push_ushort(static_cast<uint16_t>(9100 + k));
        }
        // The handle is used again for each answer, so it is reset first. The request client is
        // told last, when the outcome and the slots are there to be read.
        requests.discovery.Reset();
        requests.discovery.Complete(true, &item);
        requests.OnRequestComplete(&requests.discovery);
    }
    // Counts exact matches of the whole string: a report with another status or count is not
    // included.
    int Stat(const std::string& text) const {
        int n = 0;
        for (const std::string& s : g_stats) {
            n += s == text ? 1 : 0;
        }
        return n;
    }
    // A reference to the shared client, not a copy: changes made through it reach the service
    // itself.
    CSysMessageMgr& requests = GetOnlineService().requests;
};

// Each case binds one answer and then checks three places that must agree: the service table, the
// peer-to-peer context and the list of reports.
TEST_F(DiscoveryTest, TheAnswerBindsTheTableAndReportsWhatIsMissing) {
    const struct Case {
        const char* what;
        int triplets;
        bool gpsFixed;
        std::vector<std::string> missing;  // entries reported "NOT AVAILABLE"
    } cases[] = {
        {"every slot", kDiscoverySlots, false, {}},
        {"three slots", 3, false, {"USERMAP", "USERDATABASE", "TEAM", "NEWS", "REPLAY", "CARDEALER", "PUS_STORAGE",
                                   "PTS_STORAGE", "STATS_SERVER", "RANKING_SERVER", "CHECK_SERVER", "SAVEGAME_SERVER"}},
        {"a fixed GPS tracker", kDiscoverySlots, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_stats.clear();
        // Every case starts from a reset table and no reports, so that nothing bound by the case
        // before can hide a missing entry.
        requests.ResetRequestHandlers();
        requests.gpsTrackerFixed = c.gpsFixed;
        const qvNetClient tracker(0x7F000001u, kGpsTrackerPort);
        requests.services[kServiceGpsTracker] = tracker;
        Answer(c.triplets);
        ASSERT_TRUE(requests.discovery.IsSucceeded());
        EXPECT_EQ(requests.services[kServiceLog].ip, 0x0A000001u);
        EXPECT_EQ(requests.services[kServiceLog].port, 9100);
        EXPECT_EQ(requests.services[kServiceGameMaster].port, 9101);
        if (c.gpsFixed) {
            EXPECT_TRUE(requests.services[kServiceGpsTracker].Equals(tracker)) << "never overwritten";
        } else {
            EXPECT_EQ(requests.services[kServiceGpsTracker].port, 9102);
        }
        EXPECT_TRUE(GetP2POnlineContext().gpsTracker.Equals(requests.services[kServiceGpsTracker]))
            << "the peer-to-peer service takes the tracker's answers from the bound address";
        EXPECT_EQ(GetP2POnlineContext().gameMaster.port, 9101);
        // The port tells which slot fed an entry: 9109 is slot 9, 9120 slot 20, 9121 slot 21 and
        // 9122 slot 22. Moving an entry to another slot changes the number expected here.
        if (c.triplets == kDiscoverySlots) {
            EXPECT_EQ(requests.services[kServiceUserMap].port, 9104) << "slot 4 binds the user map";
            EXPECT_EQ(requests.services[kServiceStats].port, 9109);
            EXPECT_EQ(requests.services[kServiceNetConfigStorage].port, 9120);
            EXPECT_EQ(requests.services[kServiceRanking].port, 9121);
            EXPECT_TRUE(requests.services[kServiceCheck].Equals(requests.services[kServiceSaveGame]))
                << "one slot feeds the check and save-game services";
            EXPECT_EQ(requests.services[kServiceSaveGame].port, 9122);
            EXPECT_EQ(requests.discovery.slots[127].port, 9100 + 127);
        } else {
            EXPECT_EQ(requests.discovery.slots[3].ip, 0u) << "the slots past the answer stay empty";
            EXPECT_EQ(requests.discovery.slots[3].port, 0);
        }
        int expected = 0;
        for (const std::string& name : c.missing) {
            // PUS_STORAGE is reported ten times, the other names once. The three-slot case
            // therefore expects 11 + 10 = 21 reports.
            const int copies = name == "PUS_STORAGE" ? 10 : 1;
            EXPECT_EQ(Stat("RPCHANDLER/" + name + "/404/1"), copies) << name;
            expected += copies;
        }
        // The total catches what the name by name check cannot see: a report for an entry that is
        // not in the list.
        EXPECT_EQ(static_cast<int>(g_stats.size()), expected);
    }
}

// The single discovery's answer is an address and a port after the id; the plain one's holds
// triplets, each led by a request id.
TEST_F(DiscoveryTest, TheSingleAndPlainDiscoveriesReadTheirAnswers) {
    // A fresh tick keeps the failure provoked below within ORB_LOST_RPC_DT, so it does not count
    // as a lost directory.
    requests.lastAnswerTick = qvSysTickCount();
    CActionItem item;
    item.answer.begin_write(kCoreAGetRequestHandler.id);
    item.answer.push_uint(0x0A000002u);
    item.answer.push_ushort(9200);
    CSysMessageRequestRPCHandler one;
    EXPECT_TRUE(one.Complete(true, &item));
    EXPECT_EQ(one.address.port, 9200);
    item.answer.begin_write(kCoreAGetRequestHandlersEx.id);
    EXPECT_FALSE(one.Complete(true, &item)) << "another answer's id";
    EXPECT_EQ(one.address.ip, 0u);

    CActionItem plainAnswer;
    plainAnswer.answer.begin_write(kCoreAGetRequestHandlers.id);
    plainAnswer.answer.push_ushort(kCoreRLog.id);
    plainAnswer.answer.push_uint(0x0A000003u);
    plainAnswer.answer.push_ushort(9300);
    CSysMessageRequestRPCHandlers plain;
    plain.Reset();
    // The stale address is put in after Reset, so only Complete can have emptied slot 5. The
    // answer holds a single triplet, for slot 0.
    plain.slots[5] = qvNetClient(1u, 1);
    EXPECT_TRUE(plain.Complete(true, &plainAnswer));
    EXPECT_EQ(plain.slots[0].port, 9300);
    EXPECT_EQ(plain.slots[5].ip, 0u) << "a short answer empties the slots past it";
}

// The extended discovery keeps the proxy's peer table in step with its slots: a new answer withdraws
// the addresses of the last one and enters its own; the plain discovery leaves the table alone.
TEST_F(DiscoveryTest, TheExtendedDiscoveryKeepsTheProxysPeersInStep) {
    // The peer table is keyed by the service's transport, so the service has to be started before
    // there is a proxy to ask about.
    NetUdpSelectBackend(kNetUdpBackendLoopback);
    CP2PGameService& service = GetP2PGameService();
    CP2POnlineContext context;
    service.Configure(kP2PDefaultPort, &context, nullptr);
    ASSERT_TRUE(service.Start());
    const void* proxy = service.GetTransport();
    qvNetProxyPeers::Reset();
    requests.discovery.Reset();
    // The slots are emptied by hand along with the peer table, so the first answer finds no
    // address of an earlier test to withdraw.
    for (qvNetClient& slot : requests.discovery.slots) {
        slot = qvNetClient();
    }
    Answer(3);
    EXPECT_EQ(qvNetProxyPeers::Count(), 3);
    EXPECT_TRUE(qvNetProxyPeers::HasPeer(proxy, qvNetClient(0x0A000003u, 1))) << "ports are not compared";
    Answer(2);
    EXPECT_EQ(qvNetProxyPeers::Count(), 2) << "the third slot's address was withdrawn";
    EXPECT_FALSE(qvNetProxyPeers::HasPeer(proxy, qvNetClient(0x0A000003u, 9102)));

    CActionItem item;
    item.answer.begin_write(kCoreAGetRequestHandlers.id);
    item.answer.push_ushort(kCoreRLog.id);
    item.answer.push_uint(0x0A0000F0u);
    item.answer.push_ushort(9300);
    CSysMessageRequestRPCHandlers plain;
    plain.Reset();
    ASSERT_TRUE(plain.Complete(true, &item));
    EXPECT_EQ(qvNetProxyPeers::Count(), 2);
    // TearDown covers neither the peer table, nor the service, nor the backend. The service is
    // reset while the local context it was configured with is still alive.
    qvNetProxyPeers::Reset();
    service.Reset();
    NetUdpSelectBackend(kNetUdpBackendPosix);
}

// Both discoveries hear their answer alike: a call that came back is the last answer heard, each bound
// slot is logged under the variant's name, and another answer's id fails the handle.
TEST_F(DiscoveryTest, BothDiscoveriesReadTheirAnswersAlike) {
    const struct Case {
        const char* what;
        uint16_t answerId;  // of the answer given
        // Chooses the handle that reads the answer, while answerId chooses what it is given. The
        // last two cases cross the two.
        bool extended;
        bool succeeds;
        const char* line;  // logged for slot 0
    } cases[] = {
        {"extended", kCoreAGetRequestHandlersEx.id, true, true, "GetRPCHandlersExResult(0)=>crc="},
        {"plain", kCoreAGetRequestHandlers.id, false, true, "GetRPCHandlersResult(0)=>crc="},
        {"extended, another answer", kCoreAGetRequestHandlers.id, true, false, nullptr},
        {"plain, another answer", kCoreAGetRequestHandlersEx.id, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The capture begins anew for each case. Both successful cases log the same address, and
        // the expected count of 1 holds only on an empty log.
        CaptureNetLog();
        CActionItem item;
        item.answer.begin_write(c.answerId);
        item.answer.push_ushort(kCoreRLog.id);
        item.answer.push_uint(0x0A000003u);
        item.answer.push_ushort(9300);
        // An old tick that the present time will not equal, so any update shows. It must be
        // updated even when the id is wrong, because the call itself came back.
        requests.lastAnswerTick = 1;
        CSysMessageRequestRPCHandlers plain;
        plain.Reset();
        requests.discovery.Reset();
        const bool ok = c.extended ? requests.discovery.Complete(true, &item) : plain.Complete(true, &item);
        const qvNetClient& slot = c.extended ? requests.discovery.slots[0] : plain.slots[0];
        EXPECT_EQ(ok, c.succeeds);
        EXPECT_NE(requests.lastAnswerTick, 1u) << "the answer came back";
        // The expected line is null in the failing cases, so it may be looked up only in this
        // branch.
        if (c.succeeds) {
            EXPECT_EQ(slot.port, 9300);
            EXPECT_EQ(NetLogged(c.line), 1);
            EXPECT_EQ(NetLogged("=> 10.0.0.3:9300"), 1);
        } else {
            EXPECT_EQ(NetLogged("=> 10.0.0.3:9300"), 0);
        }
    }
}

TEST_F(DiscoveryTest, AWrongAnswerIdFailsTheHandleAndKeepsTheTable) {
    requests.services[kServiceLog] = qvNetClient(0x0A000009u, 9);
    requests.lastAnswerTick = qvSysTickCount();
    // The answer has its full number of triplets, which leaves the id as the only reason to fail.
    Answer(kDiscoverySlots, kDbALogin.id);
    EXPECT_TRUE(requests.discovery.IsFailed());
    EXPECT_EQ(requests.services[kServiceLog].port, 9) << "a failed discovery within ORB_LOST_RPC_DT keeps the table";
    EXPECT_FALSE(requests.rediscoveryPending);
    // An empty list shows that the failed answer did not report its entries as missing.
    EXPECT_TRUE(g_stats.empty());
}

TEST_F(DiscoveryTest, AFailedDiscoveryAfterTheTimeOutLosesTheDirectory) {
    // Every entry gets an address first, so that the zeros checked below can only come from the
    // loss.
    for (int entry = kServiceLog; entry < kServiceCount; ++entry) {
        requests.services[entry] = qvNetClient(0x0A000000u + static_cast<uint32_t>(entry), 9000);
    }
    // Places the last answer 1000 ticks beyond the ORB_LOST_RPC_DT limit. A failure within the
    // limit leaves the table alone, as the test before this one shows.
    requests.lastAnswerTick = qvSysTickCount() - GetNetConfig().Int(ORB_LOST_RPC_DT) - 1000;
    CActionItem failed;
    requests.discovery.Reset();
    // False says that the call did not come back. OnRequestComplete is not called here: completing
    // the handle is enough to reach the loss handling.
    requests.discovery.Complete(false, &failed);
    EXPECT_TRUE(requests.rediscoveryPending);
    EXPECT_EQ(GetP2POnlineContext().gpsTracker.ip, 0u) << "the peer-to-peer service forgets the lost servers";
    EXPECT_EQ(GetP2POnlineContext().gameServer.ip, 0u);
    // The check ends at kServiceNetConfigStorage although the filling ran to kServiceCount; an
    // entry after it would not be covered here.
    for (int entry = kServiceLog; entry <= kServiceNetConfigStorage; ++entry) {
        EXPECT_EQ(requests.services[entry].ip, 0u) << entry;
    }
    // Comparing the whole list also proves that the player is set offline once, not repeatedly.
    EXPECT_EQ(g_online, std::vector<bool>{false}) << "the player goes offline";
    EXPECT_EQ(NetLogged("** OnORBLost() !! "), 1);
    EXPECT_EQ(NetLogged("**GetRPCHandlersEx() Took = "), 1);
    EXPECT_EQ(NetLogged("result = FAILED"), 1);
}

// Two reasons to fail before anything is sent: the service has no address in the table, or the
// action pool is empty. Each must finish the handle or return false at once, with its own log
// line.
TEST_F(DiscoveryTest, RequestsFailAtOnceWithoutAnActionOrAService) {
    NetUdpSelectBackend(kNetUdpBackendLoopback);
    CP2PGameService& service = GetP2PGameService();
    CP2POnlineContext context;
    CP2PServiceHooks hooks;
    service.Configure(kP2PDefaultPort, &context, &hooks);
    CLobbyNetworkService lobby;
    // The lobby's Init starts the service, so no separate Start is needed before actions can be
    // taken.
    ASSERT_TRUE(lobby.Init(service, &hooks));

    CSysMessageRequestVerdict check(kCheckACheckString.id);
    EXPECT_FALSE(requests.CheckStringForProfanity(check, 1, "text"));
    EXPECT_TRUE(check.IsFailed());
    // answered stays false because no server spoke, which separates this failure from a verdict
    // that came back wrong.
    EXPECT_FALSE(check.answered);
    EXPECT_EQ(NetLogged("CSysMessageMgr::CheckStringForProfanity() =>IsCheckServerAvailable = False"), 1);
    EXPECT_FALSE(requests.SavegameSave(requests.savegameSave, 1, "x", 1));
    EXPECT_EQ(NetLogged("CSysMessageMgr::SavegameSave() =>IsSavegameServerAvailable = False"), 1);
    EXPECT_FALSE(requests.GetTime(requests.serverTime));
    EXPECT_EQ(NetLogged("CSysMessageMgr::GetTime() =>IsStatsServerAvailable = False"), 1);
    // The address is looked up before an action is taken; the other way round, each refused
    // request would have to give its action back.
    EXPECT_EQ(service.GetActionList().ActiveCount(), 0) << "no action taken";

    std::vector<CActionItem*> taken;
    // Drains the pool: AllocAction returns null when nothing is left, and the count must then
    // equal kP2PActionPool.
    while (CActionItem* item = service.AllocAction()) {
        taken.push_back(item);
    }
    EXPECT_EQ(static_cast<int>(taken.size()), kP2PActionPool);
    // With the directory's address known, the missing action is the only reason left for the
    // discovery to fail.
    requests.services[kServiceRpcHandler] = qvNetClient(0x7F000001u, kDirectoryDefaultPort);
    requests.discovery.Reset();
    requests.StartRequestHandlerDiscovery();
    EXPECT_TRUE(requests.discovery.IsDone()) << "on the same frame";
    EXPECT_TRUE(requests.discovery.IsFailed());
    EXPECT_EQ(NetLogged("CSysMessageMgr::GetRPCHandlersEx() =>FAILED no more Action Available"), 1);
    for (CActionItem* item : taken) {
        service.ReleaseAction(item);
    }

    // With an action free the discovery goes out, carrying the handle until it completes.
    requests.discovery.Reset();
    requests.StartRequestHandlerDiscovery();
    ASSERT_NE(requests.discovery.pending, nullptr);
    // Handle and action point at each other while the request is under way, so both links are
    // checked.
    EXPECT_EQ(requests.discovery.pending->request, &requests.discovery);
    EXPECT_EQ(requests.discovery.ids[1], kTextSmRCreateOrJoinFreeRideEx.id);
    // The discovery handle belongs to the shared client and outlives this test. Detaching it first
    // keeps it from holding a pointer to an action of a service that is about to be reset.
    requests.DetachRequests();
    EXPECT_EQ(requests.discovery.pending, nullptr);
    lobby.Release();
    service.Reset();
    NetUdpSelectBackend(kNetUdpBackendPosix);
}

TEST_F(DiscoveryTest, AVerdictOfAnotherIdFailsItsHandle) {
    const struct Case {
        const char* what;
        uint16_t id;
        // The body of the answer after its id: one verdict byte, or nothing at all.
        std::vector<uint8_t> bytes;
        bool succeeded;
        bool verdict;
    } cases[] = {
        {"refused", kCheckACheckString.id, {1}, true, true},
        {"accepted", kCheckACheckString.id, {0}, true, false},
        {"another id", kSavegameASave.id, {1}, false, false},
        {"no verdict", kCheckACheckString.id, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CActionItem item;
        item.answer.begin_write(c.id);
        for (uint8_t b : c.bytes) {
            item.answer.push_byte(b);
        }
        CSysMessageRequestVerdict handle(kCheckACheckString.id);
        handle.Complete(true, &item);
        EXPECT_TRUE(handle.IsDone());
        // True in all four cases, even the failed ones: something came back, whatever it
        // contained.
        EXPECT_TRUE(handle.answered);
        EXPECT_EQ(handle.IsSucceeded(), c.succeeded);
        // In the "another id" case the byte is 1 but the verdict stays false, so a foreign
        // answer's content is never taken over.
        EXPECT_EQ(handle.verdict, c.verdict);
    }
}

// Runs both ways of dropping the connection from the same state and checks where they differ: the
// directory entry, the active flag, the NAT type and the player's online flag.
TEST_F(DiscoveryTest, ResetConnectionAndClearServerAddressesLeaveNothingConnected) {
    GServiceOnline& online = GetOnlineService();
    for (bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "ResetConnection" : "ClearServerAddresses");
        g_online.clear();
        g_playerOnline = true;
        for (qvNetClient& service : requests.services) {
            service = qvNetClient(0x0A000001u, 9000);
        }
        // Each field starts with a value other than the one expected after a reset, so a step that
        // is left out shows up.
        online.connection = 1;
        online.natType = 3;
        online.onlineActive = false;
        snprintf(online.endpoints.orbHost, sizeof online.endpoints.orbHost, "%s", "127.0.0.1");
        online.endpoints.orbPort = 9100;
        if (reset) {
            online.ResetConnection();
        } else {
            online.ClearServerAddresses();
        }
        EXPECT_FALSE(online.IsConnected());
        // Starts at kServiceLog because the directory's own entry is where the two calls differ;
        // it is checked separately below.
        for (int entry = kServiceLog; entry < kServiceCount; ++entry) {
            EXPECT_EQ(requests.services[entry].ip, 0u) << entry;
        }
        EXPECT_EQ(requests.services[kServiceUserDatabase].port, 0) << "with its port";
        if (reset) {
            EXPECT_EQ(requests.services[kServiceRpcHandler].port, 9100) << "the directory named again";
            EXPECT_TRUE(online.onlineActive);
            EXPECT_EQ(online.natType, 1u);
            EXPECT_EQ(g_online, std::vector<bool>{false});
        } else {
            EXPECT_EQ(requests.services[kServiceRpcHandler].ip, 0u);
            EXPECT_TRUE(g_online.empty()) << "the player's flag is the login's business";
        }
    }
    // The service is shared and TearDown does not touch its endpoints or its active flag, so they
    // are put back here.
    online.endpoints.orbHost[0] = '\0';
    online.endpoints.orbPort = kOnlineOrbPort;
    online.onlineActive = false;
}

TEST_F(DiscoveryTest, AUserUpdateWithoutTheUserMapSendsNothing) {
    // The counter belongs to the shared client and may not be zero, so it is compared with its
    // earlier value.
    const int before = requests.userUpdates;
    // The user map has no address after SetUp. The update still returns true, so a caller cannot
    // tell from the result that nothing went out.
    EXPECT_TRUE(requests.UpdateUser(requests.userUpdate, 1001, 0, "driver", 1, qvNetClient(), 1.0f, 2.0f, 0, 223, 0,
                                    ~uint64_t{0}, 34));
    EXPECT_EQ(requests.userUpdates, before);
    EXPECT_FALSE(requests.userUpdate.IsDone()) << "its handle is not completed";
}

TEST_F(DiscoveryTest, AHandleGoingFirstLeavesItsAction) {
    CActionItem item;
    {
        // The inner scope ends the handle while the action lives on. Its destructor must clear the
        // action's back pointer, or a later completion would write to a dead handle.
        CSysMessageRequest handle;
        handle.Attach(&item);
        EXPECT_EQ(item.request, &handle);
    }
    EXPECT_EQ(item.request, nullptr);
    CSysMessageRequest handle;
    handle.Attach(&item);
    // Completing returns the handle and unlinks it, so the second call below finds nothing and no
    // handle is completed twice.
    EXPECT_EQ(CompleteRequestOf(&item), &handle);
    EXPECT_TRUE(handle.IsSucceeded()) << "an idle action's state has no failure bit";
    EXPECT_EQ(item.request, nullptr);
    EXPECT_EQ(CompleteRequestOf(&item), nullptr);
}

}  // namespace discovery
